// Reads the executable's version record back from the resource file that MinGW's windres
// compiled out of the configured tarvik.rc (the CTest step windows_version_record_compile)
// and compares it with what the program reports about itself.

#include "base/paths.h"
#include "base/version.h"
#include "tests/test_support.h"

#include <QFile>

#include <optional>

using namespace tarvik;

namespace {

// An icon is spread over two kinds of resource: one RT_ICON for each image, and an RT_GROUP_ICON
// directory that refers to the images by number.
constexpr quint16 RT_ICON = 3;
constexpr quint16 RT_GROUP_ICON = 14;
constexpr quint16 RT_VERSION = 16;
constexpr quint32 FIXED_FILE_INFO_SIGNATURE = 0xFEEF04BD;

// Rounds up to a multiple of four and leaves a multiple as it is: 5 gives 8 & ~3 = 8, and 8 gives
// 11 & ~3 = 8.
int align4(int offset) { return (offset + 3) & ~3; }

// Little-endian reads that fail instead of running past the end.
struct Reader {
    // Only a reference, so the buffer must outlive the reader; never bind it to a temporary.
    const QByteArray &bytes;
    // Once false it stays false. Callers can therefore do several reads and check once, but must
    // not trust a returned 0 before that check.
    bool ok = true;

    quint16 u16(int at)
    {
        if (at < 0 || at + 2 > bytes.size()) {
            ok = false;
            return 0;
        }
        // The casts to quint8 matter where char is signed: 0xBD would otherwise widen to a
        // negative int and set all the higher bits. The bytes BD 04 give 0x04BD.
        return quint16(quint8(bytes[at]) | quint8(bytes[at + 1]) << 8);
    }
    // Built from two checked halves, low half first, so a value cut off in the middle also clears
    // ok.
    quint32 u32(int at) { return quint32(u16(at)) | quint32(u16(at + 2)) << 16; }

    // A NUL-terminated UTF-16 text starting at `at`; `at` ends after the NUL.
    QString text(int &at, int limit)
    {
        // The limit is exclusive and may lie before the end of the buffer, so a text without its
        // NUL fails at the edge of its own record instead of reading on into the next one.
        QString result;
        for (;;) {
            if (at + 2 > limit) {
                ok = false;
                return result;
            }
            const quint16 unit = u16(at);
            at += 2;
            if (unit == 0)
                return result;
            result.append(QChar(unit));
        }
    }
};

// A resource type or name: a number, or a text.
struct NameOrId {
    // Holds a value only for a number; a text leaves it empty and fills name. Lookups compare both
    // members, so number 1 and the text "1" never match.
    std::optional<quint16> id;
    QString name;
};

struct Resource {
    NameOrId type;
    NameOrId name;
    quint16 language = 0;
    QByteArray data;
};

// The .res format: one header-plus-data record after another, each aligned to 4 bytes,
// led by an empty record.
std::optional<QList<Resource>> parse_res(const QByteArray &bytes)
{
    Reader r{bytes};
    QList<Resource> resources;
    int pos = 0;
    while (pos < bytes.size()) {
        const quint32 data_size = r.u32(pos);
        const quint32 header_size = r.u32(pos + 4);
        // The smallest header has 32 bytes: 8 for the two sizes, 4 each for a numeric type and
        // name, and a fixed tail of 16. The sum is made in 64 bits so that huge sizes from a
        // damaged file cannot wrap around and pass.
        if (!r.ok || header_size < 32 || qint64(pos) + header_size + data_size > bytes.size())
            return std::nullopt;
        const int header_end = pos + int(header_size);
        int at = pos + 8;
        auto read_name = [&](NameOrId &out) {
            // 0xFFFF announces a number in the next unit. Any other value is already the first
            // character, so the position must not move before the text is read.
            if (r.u16(at) == 0xFFFF) {
                out.id = r.u16(at + 2);
                at += 4;
            } else {
                out.name = r.text(at, header_end);
            }
        };
        Resource res;
        read_name(res.type);
        read_name(res.name);
        // Type and name follow each other unpadded; only the end of both is aligned. A numeric
        // type and a two-character name end at pos + 18, so the tail starts at pos + 20.
        at = align4(at);
        res.language = r.u16(at + 6);
        // The tail must end exactly where the header size says, which catches a misread type or
        // name.
        if (!r.ok || at + 16 != header_end)
            return std::nullopt;
        res.data = bytes.mid(header_end, int(data_size));
        // Drops the empty leading record. A resource with a text type has no id, which compares
        // unequal to 0, so it is kept.
        if (!(res.type.id == quint16(0) && data_size == 0))
            resources.append(res);
        // May step past the end when the last record has no padding; the loop condition then
        // simply ends the walk.
        pos = align4(header_end + int(data_size));
    }
    return resources;
}

// One node of VS_VERSIONINFO: length, value length, type (1 = text), key, value, children.
struct VersionNode {
    QString key;
    quint16 type = 0;
    QByteArray value;
    QList<VersionNode> children;

    // Searches direct children only, and case matters. The pointer refers into children and is
    // valid only while that list is unchanged.
    const VersionNode *child(const QString &k) const
    {
        for (const VersionNode &c : children) {
            if (c.key == k)
                return &c;
        }
        return nullptr;
    }
    // Stops at the first NUL, so a terminator counted in the value does not become part of the
    // text.
    QString text() const
    {
        QString s;
        for (int i = 0; i + 1 < value.size(); i += 2) {
            const quint16 unit = quint16(quint8(value[i]) | quint8(value[i + 1]) << 8);
            if (unit == 0)
                break;
            s.append(QChar(unit));
        }
        return s;
    }
};

bool parse_node(const QByteArray &data, int start, VersionNode &out)
{
    Reader r{data};
    const int length = r.u16(start);
    const int value_length = r.u16(start + 2);
    out.type = r.u16(start + 4);
    const int end = start + length;
    // A length below 6 could not even cover the three header fields. Refusing it also keeps the
    // child loop moving, since a child of length 0 would be read again forever.
    if (!r.ok || length < 6 || end > data.size())
        return false;
    int at = start + 6;
    out.key = r.text(at, end);
    at = align4(at);
    // Text values are measured in UTF-16 units, others in bytes: a length of 6 means 12 bytes for
    // text.
    const int value_bytes = out.type == 1 ? value_length * 2 : value_length;
    if (!r.ok || at + value_bytes > end)
        return false;
    out.value = data.mid(at, value_bytes);
    at = align4(at + value_bytes);
    while (at < end) {
        VersionNode child;
        if (!parse_node(data, at, child))
            return false;
        // The child's length is read again because parse_node does not report where it stopped. It
        // leaves out the padding: a child at 40 with length 30 ends at 70, and the next starts at
        // 72.
        const int child_length = r.u16(at);
        out.children.append(child);
        at = align4(at + child_length);
    }
    return true;
}

QString version_res_path() { return QStringLiteral(TARVIK_VERSION_RECORD_RES); }

} // namespace

class TestVersionRecord : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void fixed_info_carries_the_program_version();
    void strings_data();
    void strings();
    void translation_names_the_string_table();
    void icon_is_the_application_icon();

private:
    QList<Resource> resources_;
    const Resource *find(quint16 type, const NameOrId &name) const;
    VersionNode root_;
};

const Resource *TestVersionRecord::find(quint16 type, const NameOrId &name) const
{
    for (const Resource &res : resources_) {
        if (res.type.id == type && res.name.id == name.id && res.name.name == name.name)
            return &res;
    }
    return nullptr;
}

// Qt Test runs this before the test functions and skips them if it fails, so they can rely on a
// filled resources_ and root_.
void TestVersionRecord::initTestCase()
{
    QFile file(version_res_path());
    QVERIFY2(file.open(QIODevice::ReadOnly), qPrintable(version_res_path() + " missing: run the windres step"));
    const auto parsed = parse_res(file.readAll());
    QVERIFY2(parsed, "not a well-formed .res file");
    resources_ = *parsed;

    // Counted separately because find() returns the first match and would hide a second version
    // record.
    int versions = 0;
    for (const Resource &res : resources_)
        versions += res.type.id == RT_VERSION ? 1 : 0;
    QCOMPARE(versions, 1);
    const Resource *version = find(RT_VERSION, NameOrId{quint16(1), {}});
    QVERIFY2(version, "the version record must be VS_VERSION_INFO (1)");
    QVERIFY2(parse_node(version->data, 0, root_), "malformed VS_VERSIONINFO");
    QCOMPARE(root_.key, QStringLiteral("VS_VERSION_INFO"));
}

void TestVersionRecord::fixed_info_carries_the_program_version()
{
    const QStringList parts = QString::fromLatin1(APP_VERSION).split(QLatin1Char('.'));
    QCOMPARE(parts.size(), 3);
    // Two 16-bit parts share each word: 1.2.3 gives ms 0x00010002 and ls 0x00030000, with the
    // fourth part left at zero.
    const quint32 ms = parts[0].toUInt() << 16 | parts[1].toUInt();
    const quint32 ls = parts[2].toUInt() << 16;

    QCOMPARE(root_.value.size(), 52); // VS_FIXEDFILEINFO
    Reader r{root_.value};
    QCOMPARE(r.u32(0), FIXED_FILE_INFO_SIGNATURE);
    QCOMPARE(r.u32(8), ms);   // file version
    QCOMPARE(r.u32(12), ls);
    QCOMPARE(r.u32(16), ms);  // product version
    QCOMPARE(r.u32(20), ls);
    QCOMPARE(r.u32(28), 0u);  // no debug, pre-release or patched flags
    QCOMPARE(r.u32(36), 1u);  // VFT_APP
}

void TestVersionRecord::strings_data()
{
    const QString version = QString::fromLatin1(APP_VERSION);
    const QString name = QString::fromLatin1(APP_NAME);
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("expected");
    QTest::newRow("company") << "CompanyName" << QString::fromUtf8(TARVIK_COMPANY_NAME);
    QTest::newRow("description") << "FileDescription"
                                 << QStringLiteral("Tarvik - Barkod Tabanlı Envanter & Stok Yönetimi");
    QTest::newRow("file version") << "FileVersion" << version;
    QTest::newRow("product version") << "ProductVersion" << version;
    QTest::newRow("product name") << "ProductName" << name;
    QTest::newRow("internal name") << "InternalName" << name;
    QTest::newRow("file name") << "OriginalFilename" << name + QStringLiteral(".exe");
    QTest::newRow("copyright") << "LegalCopyright"
                               << QStringLiteral("© ") + QString::fromUtf8(TARVIK_COMPANY_NAME);
}

void TestVersionRecord::strings()
{
    QFETCH(QString, key);
    QFETCH(QString, expected);

    const VersionNode *info = root_.child(QStringLiteral("StringFileInfo"));
    QVERIFY(info);
    QCOMPARE(info->children.size(), 1);
    const VersionNode *entry = info->children[0].child(key);
    QVERIFY2(entry, qPrintable(key + " missing"));
    // text() decodes any value without looking at the type, so the type needs its own check.
    QCOMPARE(entry->type, quint16(1));
    QCOMPARE(entry->text(), expected);
}

void TestVersionRecord::translation_names_the_string_table()
{
    // Windows looks the texts up under the language and code page that Translation names.
    const VersionNode *info = root_.child(QStringLiteral("StringFileInfo"));
    const VersionNode *var = root_.child(QStringLiteral("VarFileInfo"));
    QVERIFY(info && var);
    QCOMPARE(info->children.size(), 1);
    const VersionNode *translation = var->child(QStringLiteral("Translation"));
    QVERIFY(translation);
    QCOMPARE(translation->value.size(), 4);
    Reader r{translation->value};
    const quint16 language = r.u16(0);
    const quint16 code_page = r.u16(2);
    QCOMPARE(code_page, quint16(1200)); // UTF-16
    // The table's key is both numbers as four hex digits each, zero-padded: language 0x0409 with
    // code page 1200 (0x04B0) gives "040904B0".
    const QString table = QStringLiteral("%1%2")
                              .arg(language, 4, 16, QLatin1Char('0'))
                              .arg(code_page, 4, 16, QLatin1Char('0'))
                              .toUpper();
    QCOMPARE(info->children[0].key.toUpper(), table);
    const Resource *version = find(RT_VERSION, NameOrId{quint16(1), {}});
    QCOMPARE(version->language, language);
}

void TestVersionRecord::icon_is_the_application_icon()
{
    // The group named IDI_ICON1 must hold every image of resources/icons/app_icon.ico,
    // byte for byte.
    QFile file(QStringLiteral(TARVIK_SOURCE_DIR "/resources/icons/app_icon.ico"));
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray ico = file.readAll();
    Reader ico_r{ico};
    const int images = ico_r.u16(4);
    QVERIFY(ico_r.ok && images > 0);

    const Resource *group = find(RT_GROUP_ICON, NameOrId{std::nullopt, QStringLiteral("IDI_ICON1")});
    QVERIFY2(group, "no icon group IDI_ICON1");
    Reader group_r{group->data};
    QCOMPARE(int(group_r.u16(4)), images);
    // Group entries take 14 bytes and .ico entries 16, because a 2-byte image number replaces the
    // 4-byte file offset. Three images make a group of 6 + 42 = 48 bytes. The first 12 bytes are
    // laid out alike, so the size is at + 8 in both.
    QCOMPARE(group->data.size(), 6 + 14 * images);

    for (int i = 0; i < images; ++i) {
        const int entry = 6 + 14 * i;
        const quint16 id = group_r.u16(entry + 12);
        const quint32 bytes = group_r.u32(entry + 8);
        const int ico_entry = 6 + 16 * i;
        const quint32 ico_bytes = ico_r.u32(ico_entry + 8);
        const quint32 ico_offset = ico_r.u32(ico_entry + 12);
        QVERIFY(ico_r.ok && group_r.ok);
        QCOMPARE(bytes, ico_bytes);
        const Resource *image = find(RT_ICON, NameOrId{id, {}});
        QVERIFY2(image, qPrintable(QStringLiteral("icon image %1 missing").arg(id)));
        QVERIFY(image->data == ico.mid(int(ico_offset), int(ico_bytes)));
    }
}

TARVIK_TEST_MAIN(TestVersionRecord)
#include "test_windows_version_record.moc"
