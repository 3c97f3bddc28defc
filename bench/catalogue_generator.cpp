/*
 * Builds a repeatable catalogue of made-up products from fixed word tables and a seeded random
 * engine, and writes it through the store's own operations. Categories come first, because each
 * product takes its id and its vocabulary from one of them; products follow in a single
 * transaction, and stock bookings come last, working on the ids and quantities of the products
 * that were accepted. One engine is passed through every random choice, so adding, removing or
 * reordering a draw changes everything generated after it. A second entry point keeps a finished
 * catalogue as a file in the temporary folder and hands out its path.
 */
#include "bench/catalogue_generator.h"

#include "store/database.h"
#include "store/records.h"
#include "store/sql.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QString>

#include <array>
#include <cstdio>
#include <cmath>
#include <random>

namespace tarvik {
namespace {

// One category's vocabulary. A product name joins any item with any variant, so the two lists need
// not match entry by entry. Each row has to fill both arrays: a missing entry would be a null
// pointer and give an empty word in the name.
struct CategoryTemplate {
    const char *name;
    // Decoded as Latin-1, unlike the UTF-8 texts around it, so it has to stay plain ASCII.
    const char *code_prefix;
    std::array<const char *, 6> items;
    std::array<const char *, 5> variants;
};

// Items a small electrical and building-supplies business would keep.
const std::array<CategoryTemplate, 18> kCategories = {{
    {"Kablolar", "KBL", {"NYM Kablo", "NYA Kablo", "TTR Kablo", "Koaksiyel Kablo", "CAT6 Ağ Kablosu", "Hoparlör Kablosu"},
     {"3x1,5 mm²", "3x2,5 mm²", "2x0,75 mm²", "100 m Rulo", "Gri"}},
    {"Sigortalar", "SGT", {"Otomatik Sigorta", "Kaçak Akım Rölesi", "Bıçaklı Sigorta", "Cam Sigorta", "Şalter", "Parafudr"},
     {"16A", "25A", "40A", "C Tipi", "3 Faz"}},
    {"Prizler ve Anahtarlar", "PRZ", {"Topraklı Priz", "Çocuk Korumalı Priz", "Anahtar", "Komütatör", "Dimmer", "USB'li Priz"},
     {"Beyaz", "Krem", "Antrasit", "Sıva Altı", "Sıva Üstü"}},
    {"Aydınlatma", "AYD", {"LED Ampul", "Panel Armatür", "Projektör", "Şerit LED", "Aplik", "Acil Aydınlatma"},
     {"9W", "18W", "50W", "Gün Işığı", "IP65"}},
    {"El Aletleri", "ELA", {"Kontrol Kalemi", "Pense", "Yan Keski", "Tornavida Seti", "Kablo Soyucu", "Pabuç Pensesi"},
     {"İzoleli", "1000V", "6 Parça", "Profesyonel", "Çelik"}},
    {"Elektrikli Aletler", "ELK", {"Darbeli Matkap", "Akülü Vidalama", "Avuç Taşlama", "Kırıcı Delici", "Dekupaj Testere", "Sıcak Hava Tabancası"},
     {"18V", "750W", "2 Akülü", "Çantalı", "SDS Plus"}},
    {"Vidalar ve Dübeller", "VDA", {"Sunta Vidası", "Akıllı Vida", "Plastik Dübel", "Çelik Dübel", "Somun", "Pul"},
     {"4x40", "6x60", "M8", "100'lü Paket", "Galvaniz"}},
    {"Boya ve Yapı Kimyasalları", "BOY", {"İç Cephe Boyası", "Astar", "Silikon", "Poliüretan Köpük", "Derz Dolgu", "Su Yalıtımı"},
     {"2,5 lt", "15 lt", "Beyaz", "Şeffaf", "750 ml"}},
    {"Tesisat", "TES", {"PPR Boru", "Küresel Vana", "Dirsek", "Manşon", "Batarya", "Sifon"},
     {"20 mm", "25 mm", "1/2\"", "3/4\"", "Krom"}},
    {"Ağ Ekipmanları", "AGE", {"Switch", "Patch Panel", "RJ45 Konnektör", "Kabinet", "Erişim Noktası", "Fiber Patch Kablo"},
     {"8 Port", "24 Port", "Gigabit", "9U", "2 m"}},
    {"Bilgisayar", "BLG", {"Dizüstü Bilgisayar", "Monitör", "Klavye", "Fare", "Yazıcı", "Harici Disk"},
     {"15,6\"", "24\"", "Kablosuz", "1 TB", "Q Klavye"}},
    {"Kırtasiye", "KRT", {"Fotokopi Kağıdı", "Klasör", "Tükenmez Kalem", "Zımba", "Etiket", "Koli Bandı"},
     {"A4", "500'lü", "Mavi", "Geniş", "10'lu Paket"}},
    {"Temizlik", "TMZ", {"Yüzey Temizleyici", "Çöp Torbası", "Kağıt Havlu", "Sıvı Sabun", "Mop", "Eldiven"},
     {"5 lt", "Büyük Boy", "12'li", "Limon", "L Beden"}},
    {"İş Güvenliği", "ISG", {"Baret", "İş Eldiveni", "Koruyucu Gözlük", "Reflektörlü Yelek", "İş Ayakkabısı", "Kulak Tıkacı"},
     {"Beyaz", "42 Numara", "XL", "EN 388", "Turuncu"}},
    {"Elektronik Bileşenler", "EBL", {"Direnç", "Kondansatör", "Röle", "Trafo", "Güç Kaynağı", "Klemens"},
     {"10 kΩ", "470 µF", "12V", "24V 5A", "2,5 mm²"}},
    {"Güvenlik Sistemleri", "GVN", {"IP Kamera", "Kayıt Cihazı", "Hareket Sensörü", "Alarm Paneli", "Duman Dedektörü", "Kartlı Geçiş"},
     {"4 MP", "8 Kanal", "Kablosuz", "Dış Mekan", "PoE"}},
    {"Isıtma ve Soğutma", "ISI", {"Fan Coil", "Termostat", "Radyatör Vanası", "Aspiratör", "Split Klima", "Elektrikli Isıtıcı"},
     {"Dijital", "12000 BTU", "Kromajlı", "Ø150", "2000W"}},
    {"Bahçe", "BAH", {"Bahçe Hortumu", "Sulama Tabancası", "Budama Makası", "Çim Tohumu", "Saksı", "Damla Sulama Borusu"},
     {"1/2\" 25 m", "Ayarlı", "Teleskopik", "1 kg", "40 cm"}},
}};

// Made-up makers; with a model code they make most product names distinct, as in a
// real catalogue.
const std::array<const char *, 16> kBrands = {"Anka", "Toros", "Kartal", "Çınar", "Pamir", "Sönmez", "Atlas", "Nova",
                                              "Ege Pro", "Doğan", "Kuzey", "Mavi", "Yıldırım", "Öncü", "Tekno", "Umut"};

const std::array<const char *, 14> kSuppliers = {
    "Öztürk Elektrik A.Ş.", "Yıldız Yapı Market", "Demirtaş Hırdavat", "Anadolu Kablo San.", "Ege Aydınlatma Ltd.",
    "Kuzey Teknik", "Çelik Bağlantı Elemanları", "Marmara Bilişim", "Akdeniz Tesisat", "Güneş Kırtasiye",
    "Ay-Tek Güvenlik", "Başkent İş Güvenliği", "Doğu Endüstri", "Karadeniz Ticaret"};

const std::array<const char *, 9> kProjects = {"Çankaya Şantiyesi", "Merkez Ofis Tadilatı", "Depo Genişletme",
                                               "İzmir Şube Açılışı", "Okul Projesi", "Fabrika Bakım 2024",
                                               "Otel Renovasyonu", "Belediye İhalesi", "Hastane Ek Bina"};

const std::array<const char *, 10> kCustomers = {"Ahmet Yılmaz", "Ayşe Kaya", "Mehmet Demir", "Fatma Şahin",
                                                 "Üretim Bölümü", "Bakım Ekibi", "Muhasebe", "Bilgi İşlem",
                                                 "Şantiye Şefliği", "Satın Alma"};

const std::array<const char *, 6> kNotes = {
    "Raf B-12'de duruyor.", "Tedarikçiden teslim süresi 2 hafta.", "Kritik stok; azalınca sipariş verilecek.",
    "Ambalajı hasarlı geldi, iade görüşülüyor.", "Kampanyalı fiyat, yıl sonuna kadar geçerli.",
    "Yerine muadil ürün kullanılabilir."};

const std::array<const char *, 5> kWarranties = {"", "6 Ay", "12 Ay", "24 Ay", "36 Ay"};

// The check digit makes the barcodes look like the real EAN-13 codes on the shelf.
QString ean13(std::int64_t number)
{
    // The number is padded to nine digits but never cut, so it must not exceed 999999999 if the
    // code is to have 13 digits.
    QString digits = QStringLiteral("869") + QString::number(number).rightJustified(9, QLatin1Char('0'));
    int sum = 0;
    // Weights alternate 1, 3, 1, 3 from the left. For number 1 the digits are 869000000001 and the
    // sum is 8 + 18 + 9 + 3 = 38.
    for (int i = 0; i < 12; ++i)
        sum += (digits[i].digitValue()) * (i % 2 ? 3 : 1);
    // Brings the sum up to the next multiple of ten: 38 gives 2, hence 8690000000012. The outer %
    // 10 turns the 10 of an exact multiple into 0.
    digits += QString::number((10 - sum % 10) % 10);
    return digits;
}

// Uniform choice costing one draw. The array must not be empty, since size() - 1 would wrap around
// to a huge upper bound.
template <typename Array> QString pick(std::mt19937 &rng, const Array &values)
{
    return QString::fromUtf8(values[std::uniform_int_distribution<std::size_t>(0, values.size() - 1)(rng)]);
}

bool chance(std::mt19937 &rng, double p) { return std::bernoulli_distribution(p)(rng); }

// Finds the id by exact, case-sensitive name. It reads the whole category list on each call, which
// is acceptable because it runs once per category and not once per product.
std::int64_t existing_category_id(Database &db, const QString &name)
{
    for (const CategoryRow &row : db.get_all_categories()) {
        if (row.category_name == name)
            return row.id;
    }
    return 0;
}

} // namespace

CatalogueSummary generate_catalogue(Database &db, const CatalogueOptions &options)
{
    CatalogueSummary summary;
    // The engine's raw sequence is fixed by the C++ standard, but the distributions' results are
    // not, so another standard library may turn the same seed into a different catalogue.
    std::mt19937 rng(options.seed);

    // Categories: the templates first, then numbered extra ones when more are asked for.
    struct Category {
        std::int64_t id;
        const CategoryTemplate *shape;
    };
    std::vector<Category> categories;
    for (int i = 0; i < options.categories; ++i) {
        // Wraps around the 18 templates: index 18 uses the first one again and is named "Kablolar
        // 2", index 36 "Kablolar 3". The suffix keeps the names distinct, which the lookup by name
        // below relies on.
        const CategoryTemplate &shape = kCategories[std::size_t(i) % kCategories.size()];
        QString name = QString::fromUtf8(shape.name);
        if (i >= int(kCategories.size()))
            name += QStringLiteral(" %1").arg(i / int(kCategories.size()) + 1);
        if (db.add_category(name))
            ++summary.categories_added;
        // The id is looked up whether or not the category was just added, so one that already
        // existed is used as well. The stored pointer refers to the constant table and stays valid
        // when the vector grows.
        categories.push_back({existing_category_id(db, name), &shape});
    }

    // One transaction for the whole batch: a commit per product would make a large
    // catalogue take minutes. add_product runs a single statement, so it joins it.
    std::vector<std::pair<std::int64_t, std::int64_t>> stock; // product id, quantity
    {
        sql::Transaction tx(db.connection());
        for (int i = 0; i < options.products; ++i) {
            // Unique within a run and shared by the code and the barcode, which is why a further
            // catalogue in the same file needs a first_number beyond the numbers already used.
            const int number = options.first_number + i;
            // About 4 products in 100 get no category. With no categories at all, the short
            // circuit also skips the draw.
            const bool categorised = !categories.empty() && !chance(rng, 0.04);
            const Category *cat = categorised
                                      ? &categories[std::uniform_int_distribution<std::size_t>(0, categories.size() - 1)(rng)]
                                      : nullptr;
            // A product without a category still borrows a random template, so its name and code
            // prefix look like the others.
            const CategoryTemplate &shape =
                cat ? *cat->shape : kCategories[std::uniform_int_distribution<std::size_t>(0, kCategories.size() - 1)(rng)];

            ProductFormData d;
            // One draw per statement: the order of draws is what makes a seed repeatable.
            d.name = pick(rng, kBrands);
            d.name += QLatin1Char(' ') + pick(rng, shape.items);
            d.name += QLatin1Char(' ') + pick(rng, shape.variants);
            if (chance(rng, 0.8)) {
                const char letter = char('A' + std::uniform_int_distribution<int>(0, 25)(rng));
                const int model = std::uniform_int_distribution<int>(10, 9999)(rng);
                // The second letter follows the first, as in "AB-123"; Z has no successor and is
                // paired with X.
                d.name += QStringLiteral(" %1%2-%3").arg(QLatin1Char(letter)).arg(QLatin1Char(letter == 'Z' ? 'X' : letter + 1)).arg(model);
            }
            d.category_id = cat ? std::optional<std::int64_t>(cat->id) : std::nullopt;
            // Zero-padded to six digits: number 42 in the first category gives "KBL-000042".
            d.code = QStringLiteral("%1-%2").arg(QString::fromLatin1(shape.code_prefix)).arg(number, 6, 10, QLatin1Char('0'));
            if (chance(rng, 0.85))
                d.barcode = ean13(number);
            // Mostly modest stock, a tenth of it low enough to be marked.
            d.quantity = chance(rng, 0.1) ? std::uniform_int_distribution<int>(0, 9)(rng)
                                          : std::uniform_int_distribution<int>(10, 600)(rng);
            // From a few lira to tens of thousands, cheap items far more common.
            d.price = std::round(std::exp(std::uniform_real_distribution<double>(std::log(2.5), std::log(60000.0))(rng)) * 100.0) / 100.0;
            // One draw split by thresholds: 70% TRY, 15% USD, 12% EUR and 3% GBP.
            const int currency = std::uniform_int_distribution<int>(0, 99)(rng);
            d.currency = currency < 70 ? QStringLiteral("TRY")
                         : currency < 85 ? QStringLiteral("USD")
                         : currency < 97 ? QStringLiteral("EUR")
                                         : QStringLiteral("GBP");
            d.warranty = pick(rng, kWarranties);
            if (chance(rng, 0.4))
                d.serial = QStringLiteral("SN%1").arg(std::uniform_int_distribution<std::uint32_t>()(rng), 8, 16, QLatin1Char('0')).toUpper();
            d.supplier = pick(rng, kSuppliers);
            if (chance(rng, 0.3))
                d.project = pick(rng, kProjects);
            if (chance(rng, 0.25))
                d.customer = pick(rng, kCustomers);
            if (chance(rng, 0.6)) {
                // Year and serial are drawn into locals first, because the order in which function
                // arguments are evaluated is not fixed and would otherwise decide which draw each
                // one gets.
                const int year = std::uniform_int_distribution<int>(2021, 2025)(rng);
                const int serial = std::uniform_int_distribution<int>(1, 99999)(rng);
                d.invoice = QStringLiteral("FTR-%1-%2").arg(year).arg(serial, 5, 10, QLatin1Char('0'));
            }
            if (chance(rng, 0.15))
                d.notes = pick(rng, kNotes);

            // A refused product uses up its number and its draws all the same, so the products
            // after it come out unchanged. Only accepted ones are remembered for the bookings.
            if (const std::optional<std::int64_t> id = db.add_product_returning_id(d)) {
                ++summary.products_added;
                stock.emplace_back(*id, d.quantity);
            }
        }
        tx.commit();
    }

    // Bookings go through update_stock one by one, as the program makes them.
    for (int round = 0; round < options.movements_per_product; ++round) {
        // Bound by reference: quantity is the running stock, kept up to date below so that later
        // rounds see the effect of earlier ones.
        for (auto &[id, quantity] : stock) {
            // Empty stock can only receive goods; otherwise about 60% of the bookings are issues.
            const bool out = quantity > 0 && chance(rng, 0.6);
            // An issue takes at most a third of the stock but at least one piece, so it cannot
            // exceed what is there: 100 in stock allows 1 to 33, and 2 in stock allows just 1, as
            // 2 / 3 rounds down to 0.
            const std::int64_t amount =
                out ? std::uniform_int_distribution<std::int64_t>(1, std::max<std::int64_t>(1, quantity / 3))(rng)
                    : std::uniform_int_distribution<std::int64_t>(1, 50)(rng);
            StockResult r;
            if (out) {
                const QString customer = pick(rng, kCustomers);
                const QString waybill = QStringLiteral("IRS-%1").arg(std::uniform_int_distribution<int>(1000, 9999)(rng));
                r = db.update_stock(id, -amount, MOVEMENT_OUT, customer, waybill);
            } else {
                const int serial = std::uniform_int_distribution<int>(1, 99999)(rng);
                r = db.update_stock(id, amount, MOVEMENT_IN, QString(),
                                    QStringLiteral("FTR-2025-%1").arg(serial, 5, 10, QLatin1Char('0')));
            }
            // A failed booking leaves the running quantity and the count as they were, so both
            // keep to what the store accepted.
            if (r.success) {
                quantity += out ? -amount : amount;
                ++summary.movements_added;
            }
        }
    }
    return summary;
}

QString cached_catalogue_file(int products)
{
    // The product count is the only key. After a change to the generator or to the options set
    // below, an existing file is still returned until someone deletes it.
    const QString path = QDir(QDir::tempPath()).filePath(QStringLiteral("tarvik-bench-%1.db").arg(products));
    if (QFileInfo::exists(path))
        return path;
    std::printf("making a catalogue of %d products (kept as %s) ...\n", products, qPrintable(path));
    // Flushed so that the message shows before the long wait even when the output is buffered, as
    // in a pipe.
    std::fflush(stdout);
    // Built under another name, so that a run broken off halfway does not leave an incomplete
    // catalogue that the existence check above would accept.
    const QString partial = path + QStringLiteral(".part");
    QFile::remove(partial);
    {
        // The enclosing block closes the database before its file is renamed and its companion
        // files are deleted.
        Database db(partial);
        CatalogueOptions options;
        options.products = products;
        options.categories = 24;
        generate_catalogue(db, options);
    }
    // SQLite names these two files after the database, so any left behind would not belong to the
    // renamed file. They may go only once the database is closed, as an open one can still have
    // committed data in its -wal file.
    QFile::remove(partial + "-wal");
    QFile::remove(partial + "-shm");
    QFile::rename(partial, path);
    return path;
}

} // namespace tarvik
