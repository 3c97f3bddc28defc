/*
 * Holds the interface texts in Turkish and English and hands them out by key. A single Store,
 * built inside store() on the first lookup, keeps the rows in parallel lists plus a hash from key
 * to row position; a TextTable contributes the choice of language, so its lookups in both
 * languages read the same data. After construction just the record of missing keys changes, and
 * that sits behind a mutex, so ordinary lookups take no lock. format() does a strict lookup and
 * passes the pattern it finds to fill_placeholders(). The free functions turn a language code, or
 * the one saved in the user's settings, into a table.
 */
#include "base/texts.h"

#include <QHash>
#include <QMutex>
#include <QSettings>
#include <QtGlobal>

#include <array>
#include <iterator>
#include <set>
#include <vector>

namespace tarvik {

namespace {

// Key of the one row that stands for a list and not for a text. The table row and the comparison
// in the constructor both use this constant, so the two spellings cannot differ. Callers reach the
// list through headers(); a text lookup of "table.headers" is treated like a missing key, although
// contains() and keys() do report it.
constexpr QStringView HEADERS_KEY = u"table.headers";

// One entry of the table while the constructor runs; objects of this type do not outlive it. An
// initialiser that stops after the Turkish text still compiles and leaves `en` empty, and that
// empty string would be handed out as it is, because lookups decide by position and not by
// content. A new row therefore needs all three parts written out.
struct Row {
    // A view, not a copy: the keys are u"" literals, which exist for the whole run, and the index
    // goes on using these views after the array of rows is gone. A key built at run time would
    // leave the index pointing at freed memory.
    QStringView key;
    // A text can hold "{}" marks, which fill_placeholders() replaces from left to right. One
    // argument list serves both languages, so `tr` and `en` need the same number of marks,
    // standing for the same values in the same order: "Copying: {} of {} rows" and its Turkish
    // partner both take the copied count first. Some rows also carry line breaks, & marks, tags
    // such as <b>, or a date pattern such as dd.MM.yyyy; these are part of the value and cannot be
    // reworded like prose.
    QString tr;
    // Apart from the empty headers row, both texts are written as QStringLiteral, so their
    // characters lie in the program's read-only data. Copying them from the row into the Store
    // shares those characters and allocates nothing for them.
    QString en;
};

// One column heading in both languages. It has no key, since a heading is known by its position in
// the list. Pairing the two texts keeps the Turkish and the English list equally long, whatever is
// added or removed.
struct Header {
    QString tr;
    QString en;
};

// Maps a language to the slot it has in Store::values and Store::headers. The constructor writes
// Turkish to slot 0 and English to slot 1 by plain number, so a change of order has to be made in
// both places, or each language would show the other's texts. The result is 0 or 1, which keeps it
// in range for arrays of two.
constexpr int language_index(TextTable::Language language)
{
    // Whatever is not Turkish lands in slot 1, so a third enumerator would read the English texts
    // without any message until the arrays, the constructor and this function are extended
    // together. For "menu.file", at position 0, Turkish reads values[0][0], "&Dosya", and English
    // reads values[1][0], "&File".
    return language == TextTable::Language::Turkish ? 0 : 1;
}

// The text data of both languages, held once. `keys`, `values` and `index` describe the same rows:
// the key at position p in `keys` has its texts at values[0][p] and values[1][p], and `index` maps
// that key back to p. The constructor sets up this agreement and nothing writes to these members
// later. Changing one of them without the others would pair keys with the wrong texts.
struct Store {
    // Includes "table.headers" at its place in the table, position 37, so that positions here
    // match those in `values`. Leaving it out of this list alone would shift the keys behind it by
    // one against their texts.
    QStringList keys;                           // table order
    // Two vectors of equal length, as each row pushes one string to each. A lookup returns a
    // reference straight to an element, and that reference stays valid because no element is added
    // or removed after construction.
    std::array<std::vector<QString>, 2> values; // by language, parallel to keys
    // Both lists have the same length, as each Header adds one entry to each. The heading texts
    // live here and not in `values`, where the row for "table.headers" has just two empty strings.
    std::array<QStringList, 2> headers;         // by language
    // Hashes and compares the characters behind a view, not its address, so a caller may look up
    // with a view of a temporary or of a string of its own. The stored keys are views of the
    // literals in the table and own nothing. A QHash has no dependable order, so anything that
    // needs table order has to go through `keys`.
    QHash<QStringView, int> index;              // key -> position in table order
    // Set once, when the constructor reaches the row for "table.headers". Should that row be
    // absent, the value stays -1 and text_position() still answers correctly, because a missing
    // key then yields -1 on either branch.
    int headers_index = -1;

    // Keys asked for strictly but missing; kept so that the returned reference stays valid.
    QMutex missing_mutex;
    // A std::set keeps each string in a node of its own, so inserting further keys leaves the
    // earlier ones where they are and the references given out remain good. A container that moves
    // its elements as it grows would break callers that kept one. Nothing is erased; the set gains
    // one entry for each distinct missing key, and repeated requests add nothing.
    std::set<QString> missing;

    // Fills the lists, the index and headers_index in one go. Once it has returned, these are read
    // without a lock. Code that changed them later would need locking around the reads as well,
    // and could also invalidate references already handed out by text() and headers().
    Store();

    // The position of a text key, or -1 for a missing key and for the headers list.
    int text_position(QStringView key) const
    {
        // -1 works as the mark for "not there" because real positions start at 0. The default has
        // to be given: without it QHash::value() returns 0 for an unknown key, which is the
        // position of "menu.file", and a mistyped key would show up as the File menu's text.
        const int i = index.value(key, -1);
        // The headers row is in the index, but its two strings are empty. Reporting it as missing
        // lets text() complain about a wrong request and lets get() use its fallback, where
        // otherwise a blank label would appear. "table.headers" is found at 37, which equals
        // headers_index, and gives -1; "all_categories", the row before it, is found at 36 and
        // gives 36.
        return i == headers_index ? -1 : i;
    }

    // Answers a strict lookup that found nothing: the key itself becomes the text, so a label
    // shows, say, "menu.fil" and names its own mistake. text() returns a reference, while the key
    // arrives as a view whose characters the caller may drop at once, so a lasting copy is kept in
    // `missing` and the reference points there. The first request for a key logs a warning; later
    // ones return the same string silently, which keeps a label that is refreshed often from
    // flooding the log.
    const QString &missing_key(QStringView key)
    {
        // This function is the one that changes the shared Store after construction, so two
        // threads that miss a key at the same time have to take turns. The lock covers the search,
        // the insertion and the reading of the iterator, and is released on return. The returned
        // reference needs no lock, because elements of a std::set are const and stay in their
        // node.
        const QMutexLocker lock(&missing_mutex);
        // insert() searches and adds in one step. For a key seen before, `it` points at the string
        // already there, `inserted` is false and the new copy is dropped. toString() makes that
        // copy of the characters, which is needed because the view does not own them.
        auto [it, inserted] = missing.insert(key.toString());
        if (inserted)
            qWarning("Text table: no text for key \"%s\"", qUtf8Printable(*it));
        // Refers to the string in the set and not to a local, so it outlives both the lock and
        // this call and holds until the Store is destroyed at program exit.
        return *it;
    }
};

// The data lives inside the constructor so that it exists before anyone can read it,
// whatever the order of static initialisation.
Store::Store()
{
    // One row per key, Turkish and English side by side, so the two tables cannot drift
    // apart. The headers row holds no text of its own; its list follows below.
    // clang-format off
    const Row rows[] = {
        {u"menu.file", QStringLiteral("&Dosya"), QStringLiteral("&File")},
        {u"menu.categories", QStringLiteral("Kategoriler"), QStringLiteral("Categories")},
        {u"menu.management", QStringLiteral("&Yönetim"), QStringLiteral("&Manage")},
        {u"menu.view", QStringLiteral("&Görünüm"), QStringLiteral("&View")},
        {u"menu.help", QStringLiteral("&Yardım"), QStringLiteral("&Help")},
        {u"menu.user", QStringLiteral("&Kullanıcı"), QStringLiteral("&User")},
        {u"menu.language", QStringLiteral("Dil / Language"), QStringLiteral("Language / Dil")},
        {u"menu.language.tr", QStringLiteral("Türkçe"), QStringLiteral("Türkçe")},
        {u"menu.language.en", QStringLiteral("English"), QStringLiteral("English")},
        {u"action.new_product", QStringLiteral("&Yeni Ürün"), QStringLiteral("&New Product")},
        {u"action.stock_in", QStringLiteral("Stok Girişi"), QStringLiteral("Stock In")},
        {u"action.stock_out", QStringLiteral("Stok Çıkışı"), QStringLiteral("Stock Out")},
        {u"action.export_excel", QStringLiteral("&Excel'e Aktar"), QStringLiteral("&Export to Excel")},
        {u"action.exit", QStringLiteral("Çı&kış"), QStringLiteral("E&xit")},
        {u"action.shortcuts", QStringLiteral("&Kısayollar"), QStringLiteral("&Shortcuts")},
        {u"action.about", QStringLiteral("&Hakkında"), QStringLiteral("&About")},
        {u"action.select_all", QStringLiteral("&Tümünü Seç"), QStringLiteral("&Select All")},
        {u"action.cat_add", QStringLiteral("Yeni Kategori Ekle"), QStringLiteral("Add New Category")},
        {u"action.cat_rename", QStringLiteral("Kategoriyi Yeniden Adlandır"), QStringLiteral("Rename Category")},
        {u"action.cat_delete", QStringLiteral("Kategoriyi Sil"), QStringLiteral("Delete Category")},
        {u"action.cat_reassign", QStringLiteral("Ürünleri Başka Kategoriye Taşı"), QStringLiteral("Move Products to Another Category")},
        {u"action.theme", QStringLiteral("Temalar"), QStringLiteral("Themes")},
        {u"action.theme.light", QStringLiteral("Aydınlık Tema"), QStringLiteral("Light Theme")},
        {u"action.theme.dark", QStringLiteral("Karanlık Tema"), QStringLiteral("Dark Theme")},
        {u"action.user_add", QStringLiteral("Kullanıcı Ekle..."), QStringLiteral("Add User...")},
        {u"action.user_delete", QStringLiteral("Kullanıcı Sil..."), QStringLiteral("Delete User...")},
        {u"action.user_change_password", QStringLiteral("Şifre Değiştir..."), QStringLiteral("Change Password...")},
        {u"action.user_change_role", QStringLiteral("Rolü Değiştir..."), QStringLiteral("Change Role...")},
        {u"action.user_switch", QStringLiteral("Kullanıcı Değiştir..."), QStringLiteral("Switch User...")},
        {u"toolbar.category", QStringLiteral("Kategori:"), QStringLiteral("Category:")},
        {u"search.placeholder", QStringLiteral("🔍  Barkod, Ürün Kodu veya Adı ile Ara..."), QStringLiteral("🔍  Search by Barcode, Product Code or Name...")},
        {u"btn.add", QStringLiteral(" Yeni Ürün"), QStringLiteral(" New Product")},
        {u"btn.in", QStringLiteral(" Stok Giriş"), QStringLiteral(" Stock In")},
        {u"btn.out", QStringLiteral(" Stok Çıkış"), QStringLiteral(" Stock Out")},
        {u"btn.refresh", QStringLiteral(" Yenile"), QStringLiteral(" Refresh")},
        {u"btn.add_category", QStringLiteral(" Kategori Ekle"), QStringLiteral(" Add Category")},
        {u"all_categories", QStringLiteral("Tüm Kategoriler"), QStringLiteral("All Categories")},
        {HEADERS_KEY, {}, {}},
        {u"side.select_product", QStringLiteral("Lütfen bir ürün seçin"), QStringLiteral("Please select a product")},
        {u"side.no_image", QStringLiteral("Görsel Yok"), QStringLiteral("No Image")},
        {u"side.image_error", QStringLiteral("Görsel Yüklenemedi"), QStringLiteral("Image Load Failed")},
        {u"side.t.name", QStringLiteral("<b>Ürün Adı:</b>"), QStringLiteral("<b>Product Name:</b>")},
        {u"side.t.category", QStringLiteral("<b>Kategori:</b>"), QStringLiteral("<b>Category:</b>")},
        {u"side.t.code", QStringLiteral("<b>Ürün Kodu:</b>"), QStringLiteral("<b>Product Code:</b>")},
        {u"side.t.stock", QStringLiteral("<b>Stok Adedi:</b>"), QStringLiteral("<b>Quantity:</b>")},
        {u"side.t.price", QStringLiteral("<b>Fiyat:</b>"), QStringLiteral("<b>Price:</b>")},
        {u"side.t.supplier", QStringLiteral("<b>Tedarikçi:</b>"), QStringLiteral("<b>Supplier:</b>")},
        {u"side.t.customer", QStringLiteral("<b>Zimmet/Müşteri:</b>"), QStringLiteral("<b>Assignee/Customer:</b>")},
        {u"side.t.invoice", QStringLiteral("<b>Fatura No:</b>"), QStringLiteral("<b>Invoice No:</b>")},
        {u"side.t.notes", QStringLiteral("<b>Notlar:</b>"), QStringLiteral("<b>Notes:</b>")},
        {u"ctx.modify", QStringLiteral("Değiştir"), QStringLiteral("Modify")},
        {u"ctx.delete", QStringLiteral("Sil"), QStringLiteral("Delete")},
        {u"ctx.duplicate", QStringLiteral("Ürünü Çoğalt"), QStringLiteral("Duplicate Product")},
        {u"ctx.history", QStringLiteral("Stok Hareketleri"), QStringLiteral("Stock Movements")},
        {u"ctx.view_image", QStringLiteral("Görseli Görüntüle"), QStringLiteral("View Image")},
        {u"ctx.copy", QStringLiteral("Kopyala"), QStringLiteral("Copy")},
        {u"ctx.copy_name", QStringLiteral("Ürün Adını Kopyala"), QStringLiteral("Copy Product Name")},
        {u"ctx.copy_code", QStringLiteral("Ürün Kodunu Kopyala"), QStringLiteral("Copy Product Code")},
        {u"ctx.copy_barcode", QStringLiteral("Barkodu Kopyala"), QStringLiteral("Copy Barcode")},
        {u"ctx.copy_serial", QStringLiteral("Seri Numarasını Kopyala"), QStringLiteral("Copy Serial Number")},
        {u"ctx.refresh", QStringLiteral("Yenile"), QStringLiteral("Refresh")},
        {u"msg.no_product_selected", QStringLiteral("Lütfen önce tablodan bir ürün seçin."), QStringLiteral("Please select a product first.")},
        {u"msg.stock_negative", QStringLiteral("Stok eksiye düşemez. Lütfen geçerli bir adet girin."), QStringLiteral("Stock cannot go negative. Enter a valid quantity.")},
        {u"msg.stock_saved", QStringLiteral("{} için stok hareketi kaydedildi."), QStringLiteral("Stock movement saved for {}.")},
        {u"msg.product_dup_error", QStringLiteral("Ürün çoğaltılamadı. Kod veya barkod zaten mevcut olabilir."), QStringLiteral("Duplicate failed. Code or barcode may already exist.")},
        {u"msg.product_update_error", QStringLiteral("Ürün güncellenemedi. Kod veya barkod zaten başka bir ürüne ait olabilir."), QStringLiteral("Update failed. Code or barcode may belong to another product.")},
        {u"msg.product_add_error", QStringLiteral("Ürün eklenemedi. Kod veya barkod zaten mevcut olabilir veya geçersiz veri girdiniz."), QStringLiteral("Add failed. Code/barcode may already exist or data is invalid.")},
        {u"msg.image_missing", QStringLiteral("Bu ürün için bir görsel kaydedilmemiş."), QStringLiteral("No image saved for this product.")},
        {u"form.invalid_title", QStringLiteral("Geçersiz Değer"), QStringLiteral("Invalid Value")},
        {u"form.invalid_price", QStringLiteral("Fiyat okunamadı. Örnek: 1.234,50 (en çok 2 ondalık, en fazla 9.999.999)."), QStringLiteral("The price cannot be read. Example: 1,234.50 (at most 2 decimals, up to 9,999,999).")},
        {u"form.invalid_quantity", QStringLiteral("Adet okunamadı. Ondalıksız bir sayı girin (örnek: 1.250, en fazla 999.999)."), QStringLiteral("The quantity cannot be read. Enter a whole number (e.g. 1,250, up to 999,999).")},
        {u"form.invalid_stock_quantity", QStringLiteral("Adet 1 ile 9.999 arasında ondalıksız bir sayı olmalıdır."), QStringLiteral("The quantity must be a whole number from 1 to 9,999.")},
        {u"form.missing_title", QStringLiteral("Eksik Bilgi"), QStringLiteral("Missing Information")},
        {u"form.missing_required", QStringLiteral("Lütfen yıldızlı (*) alanları doldurun."), QStringLiteral("Please fill in the fields marked (*).")},
        {u"form.blank_name", QStringLiteral("Ürün adı yalnızca boşluklardan oluşamaz."), QStringLiteral("The product name cannot consist of spaces only.")},
        {u"form.blank_code", QStringLiteral("Ürün kodu yalnızca boşluklardan oluşamaz."), QStringLiteral("The product code cannot consist of spaces only.")},
        {u"form.code_in_use", QStringLiteral("Bu ürün kodu başka bir ürüne ait."), QStringLiteral("This product code belongs to another product.")},
        {u"form.barcode_in_use", QStringLiteral("Bu barkod başka bir ürüne ait."), QStringLiteral("This barcode belongs to another product.")},
        {u"text.too_long", QStringLiteral("{} en fazla {} karakter olabilir."), QStringLiteral("{} can be at most {} characters long.")},
        {u"text.zero_character", QStringLiteral("{} içinde sıfır karakteri (U+0000) var; bu karakter kaydedilemez."), QStringLiteral("{} holds a zero character (U+0000), which cannot be stored.")},
        {u"form.user_exists", QStringLiteral("Bu kullanıcı adı zaten mevcut."), QStringLiteral("This username already exists.")},
        {u"msg.product_delete_confirm", QStringLiteral("'{}' ({}) ürününü ve ilişkili tüm stok hareketlerini kalıcı olarak silmek istediğinizden emin misiniz? Bu işlem geri alınamaz."), QStringLiteral("Are you sure to permanently delete '{}' ({}) and all related stock movements? This cannot be undone.")},
        {u"msg.product_delete_error", QStringLiteral("Ürün silinemedi."), QStringLiteral("Product could not be deleted.")},
        {u"msg.copy_to_clipboard", QStringLiteral("'{}' panoya kopyalandı."), QStringLiteral("'{}' copied to clipboard.")},
        {u"msg.no_categories", QStringLiteral("Kayıtlı kategori yok."), QStringLiteral("No categories.")},
        {u"msg.no_two_categories", QStringLiteral("Bu işlem için en az iki kategori olmalı."), QStringLiteral("At least two categories are required.")},
        {u"msg.cat_added_ok", QStringLiteral("'{}' kategorisi eklendi."), QStringLiteral("Category '{}' added.")},
        {u"msg.cat_add_fail", QStringLiteral("Kategori zaten mevcut veya eklenemedi."), QStringLiteral("Category already exists or could not be added.")},
        {u"msg.cat_rename_ok", QStringLiteral("Kategori adı güncellendi."), QStringLiteral("Category name updated.")},
        {u"msg.cat_rename_fail", QStringLiteral("Kategori adı güncellenemedi (muhtemelen aynı ad mevcut)."), QStringLiteral("Category update failed (duplicate name?).")},
        {u"msg.cat_delete_block", QStringLiteral("Bu kategoride {} ürün var. Önce 'Ürünleri Başka Kategoriye Taşı' ile boşaltın."), QStringLiteral("There are {} products in this category. Empty it first using 'Move Products...'.")},
        {u"msg.cat_deleted_ok", QStringLiteral("Kategori silindi."), QStringLiteral("Category deleted.")},
        {u"msg.cat_delete_fail", QStringLiteral("Kategori silinemedi."), QStringLiteral("Category could not be deleted.")},
        {u"msg.transfer_ok", QStringLiteral("'{}' → '{}' taşındı."), QStringLiteral("'{}' → '{}' moved.")},
        {u"msg.transfer_fail", QStringLiteral("Taşınacak ürün bulunamadı veya işlem başarısız oldu."), QStringLiteral("No products to move or operation failed.")},
        {u"msg.change_password_ok", QStringLiteral("Şifreniz güncellendi."), QStringLiteral("Password updated.")},
        {u"msg.change_password_fail", QStringLiteral("Mevcut şifre hatalı veya işlem başarısız."), QStringLiteral("Current Password is wrong or operation failed.")},
        {u"msg.role_only_admin", QStringLiteral("Bu işlemi yalnızca admin yapabilir."), QStringLiteral("Only admin can perform this action.")},
        {u"msg.no_users", QStringLiteral("Kayıtlı kullanıcı bulunamadı."), QStringLiteral("No users found.")},
        {u"msg.role_changed_ok", QStringLiteral("{} rolü '{}' olarak güncellendi."), QStringLiteral("{} role changed to '{}'.")},
        {u"msg.role_changed_fail", QStringLiteral("Rol güncellenemedi."), QStringLiteral("Role update failed.")},
        {u"msg.switch_user_confirm", QStringLiteral("Oturumu kapatıp kullanıcı değiştirmek istiyor musunuz?"), QStringLiteral("Sign out and switch user?")},
        {u"msg.password_mismatch", QStringLiteral("Girilen şifreler eşleşmiyor."), QStringLiteral("The entered passwords do not match.")},
        {u"msg.password_weak", QStringLiteral("Şifre yeterince güçlü değil. En az 8 karakter olmalı ve harf ile rakam içermelidir."), QStringLiteral("Password is not strong enough. It must be at least 8 characters and include a letter and a digit.")},
        {u"msg.user_added_ok", QStringLiteral("Kullanıcı başarıyla eklendi."), QStringLiteral("User added successfully.")},
        {u"msg.user_add_fail", QStringLiteral("Kullanıcı eklenemedi. Kullanıcı adı zaten mevcut olabilir veya şifre politikaya uymuyor."), QStringLiteral("Could not add user. Username may already exist or the password does not meet the policy.")},
        {u"msg.user_delete_select", QStringLiteral("Silinecek kullanıcıyı seçin:"), QStringLiteral("Select the user to delete:")},
        {u"msg.user_delete_denied", QStringLiteral("Son admin kullanıcısı silinemez."), QStringLiteral("The last admin user cannot be deleted.")},
        {u"msg.user_delete_ok", QStringLiteral("Kullanıcı silindi."), QStringLiteral("User deleted.")},
        {u"msg.user_delete_fail", QStringLiteral("Kullanıcı silinemedi."), QStringLiteral("Could not delete user.")},
        {u"msg.user_delete_confirm", QStringLiteral("'{}' kullanıcısı silinsin mi?"), QStringLiteral("Delete the user '{}'?")},
        {u"msg.role_last_admin", QStringLiteral("Son admin kullanıcısının rolü değiştirilemez."), QStringLiteral("The role of the last admin user cannot be changed.")},
        {u"msg.password_same", QStringLiteral("Yeni şifre mevcut şifreden farklı olmalıdır."), QStringLiteral("The new password must differ from the current one.")},
        {u"action.user_reset_password", QStringLiteral("Şifre Sıfırla..."), QStringLiteral("Reset Password...")},
        {u"msg.reset_password_select", QStringLiteral("Şifresi sıfırlanacak kullanıcıyı seçin:"), QStringLiteral("Select the user whose password to reset:")},
        {u"msg.reset_password_prompt", QStringLiteral("Geçici şifre (boş bırakılırsa güçlü bir şifre üretilir):"), QStringLiteral("Temporary password (leave empty to generate a strong one):")},
        {u"msg.reset_password_ok", QStringLiteral("{} kullanıcısının şifresi sıfırlandı. İlk girişte yeni bir şifre belirlemesi istenecek."), QStringLiteral("The password of {} has been reset. A new password will be required at the next sign-in.")},
        {u"msg.reset_password_generated", QStringLiteral("{} kullanıcısının geçici şifresi: {}\n\nBu şifre yalnızca şimdi gösterilir; not alıp kullanıcıya iletin. İlk girişte yeni bir şifre belirlemesi istenecek."), QStringLiteral("Temporary password of {}: {}\n\nThis password is shown only now; note it and pass it on. A new password will be required at the next sign-in.")},
        {u"msg.reset_password_fail", QStringLiteral("Şifre sıfırlanamadı."), QStringLiteral("Could not reset the password.")},
        {u"status.total", QStringLiteral("Toplam Ürün: {}"), QStringLiteral("Total Products: {}")},
        {u"role.admin", QStringLiteral("Yönetici"), QStringLiteral("Administrator")},
        {u"role.editor", QStringLiteral("Düzenleyici"), QStringLiteral("Editor")},
        {u"role.viewer", QStringLiteral("Görüntüleyici"), QStringLiteral("Viewer")},
        {u"role.user", QStringLiteral("Kullanıcı (eski)"), QStringLiteral("User (old)")},
        {u"role.admin.tip", QStringLiteral("Her şey: ürünler, stok, kategoriler, kullanıcılar, yedekler ve denetim kaydı."), QStringLiteral("Everything: products, stock, categories, users, backups and the audit log.")},
        {u"role.editor.tip", QStringLiteral("Ürün ekler ve düzenler, stok girer ve çıkar, tezgâhta satar; ürün silemez, kullanıcıları yönetemez."), QStringLiteral("Adds and edits products, books stock in and out, sells at the counter; cannot delete products or manage users.")},
        {u"role.viewer.tip", QStringLiteral("Yalnızca görür, arar, dışa aktarır ve etiket basar; hiçbir şeyi değiştiremez."), QStringLiteral("Only looks, searches, exports and prints labels; cannot change anything.")},
        {u"role.choice", QStringLiteral("{} — {}"), QStringLiteral("{} — {}")},
        {u"user.info", QStringLiteral("Aktif: {} ({})"), QStringLiteral("Active: {} ({})")},
        {u"excel.save_title", QStringLiteral("Excel'e Aktar"), QStringLiteral("Export to Excel")},
        {u"excel.default_name", QStringLiteral("Stok_Listesi.xlsx"), QStringLiteral("Stock_List.xlsx")},
        {u"excel.file_filter", QStringLiteral("Excel Dosyaları (*.xlsx)"), QStringLiteral("Excel Files (*.xlsx)")},
        {u"excel.error", QStringLiteral("Dosya aktarılırken bir hata oluştu:\n{}"), QStringLiteral("An error occurred while exporting:\n{}")},
        {u"excel.ok", QStringLiteral("Tablo başarıyla {} dosyasına aktarıldı."), QStringLiteral("Exported to {}.")},
        {u"excel.progress", QStringLiteral("{} dosyasına aktarılıyor…"), QStringLiteral("Exporting to {}…")},
        {u"excel.cancel", QStringLiteral("İptal"), QStringLiteral("Cancel")},
        {u"excel.cancelled", QStringLiteral("Aktarma iptal edildi; dosya yazılmadı."), QStringLiteral("Export cancelled; no file was written.")},
        {u"excel.overwrite", QStringLiteral("{} zaten var. Üzerine yazılsın mı?"), QStringLiteral("{} already exists. Replace it?")},
        {u"shortcuts.title", QStringLiteral("Kısayollar"), QStringLiteral("Shortcuts")},
        {u"shortcuts.new_product", QStringLiteral("Yeni ürün"), QStringLiteral("New product")},
        {u"shortcuts.stock_in", QStringLiteral("Stok girişi"), QStringLiteral("Stock in")},
        {u"shortcuts.stock_out", QStringLiteral("Stok çıkışı"), QStringLiteral("Stock out")},
        {u"shortcuts.refresh", QStringLiteral("Listeyi yenile"), QStringLiteral("Refresh the list")},
        {u"shortcuts.export", QStringLiteral("Excel'e aktar (arama kutusunda da çalışır)"), QStringLiteral("Export to Excel (works in the search field too)")},
        {u"shortcuts.select_all", QStringLiteral("Tüm ürünleri seç; bir metin kutusunda kutudaki metni seçer"), QStringLiteral("Select all products; in a text field it selects the field's text")},
        {u"shortcuts.search", QStringLiteral("Arama kutusuna geç"), QStringLiteral("Go to the search field")},
        {u"shortcuts.delete", QStringLiteral("Tabloda seçili ürünü sil (onay sorulur)"), QStringLiteral("Delete the selected product in the table (asks first)")},
        {u"msg.about_title", QStringLiteral("Hakkında"), QStringLiteral("About")},
        {u"about.rights", QStringLiteral("Tüm hakları saklıdır."), QStringLiteral("All rights reserved.")},
        {u"about.notice", QStringLiteral("Bu yazılım lisans sözleşmesi kapsamında kullanıma sunulmuştur. İzinsiz çoğaltılması, dağıtılması veya değiştirilmesi yasaktır."), QStringLiteral("This software is provided under a licence agreement. Copying, distributing or changing it without permission is prohibited.")},
        {u"dlg.t.add_user", QStringLiteral("Kullanıcı Ekle"), QStringLiteral("Add User")},
        {u"dlg.l.username", QStringLiteral("Kullanıcı Adı:"), QStringLiteral("Username:")},
        {u"dlg.l.password", QStringLiteral("Şifre:"), QStringLiteral("Password:")},
        {u"dlg.l.password2", QStringLiteral("Şifre (Tekrar):"), QStringLiteral("Password (Repeat):")},
        {u"dlg.l.role", QStringLiteral("Rol:"), QStringLiteral("Role:")},
        {u"dlg.l.must_change", QStringLiteral("İlk girişte şifre değişsin"), QStringLiteral("Force password change on first login")},
        {u"dlg.t.change_password", QStringLiteral("Şifre Değiştir"), QStringLiteral("Change Password")},
        {u"dlg.l.old_password", QStringLiteral("Mevcut Şifre:"), QStringLiteral("Current Password:")},
        {u"dlg.l.new_password", QStringLiteral("Yeni Şifre:"), QStringLiteral("New Password:")},
        {u"dlg.l.new_password2", QStringLiteral("Yeni Şifre (Tekrar):"), QStringLiteral("New Password (Repeat):")},
        {u"dlg.btn.save", QStringLiteral("Kaydet"), QStringLiteral("Save")},
        {u"dlg.btn.cancel", QStringLiteral("Vazgeç"), QStringLiteral("Cancel")},
        {u"dlg.t.new_category", QStringLiteral("Yeni Kategori Ekle"), QStringLiteral("Add Category")},
        {u"dlg.t.new_category_label", QStringLiteral("Yeni kategori adını girin:"), QStringLiteral("Enter new category name:")},
        {u"dlg.t.rename_category", QStringLiteral("Kategoriyi Yeniden Adlandır"), QStringLiteral("Rename Category")},
        {u"dlg.t.select_category", QStringLiteral("Kategori seçin:"), QStringLiteral("Select category:")},
        {u"dlg.t.new_name", QStringLiteral("Yeni Ad"), QStringLiteral("New Name")},
        {u"dlg.t.new_name_label", QStringLiteral("'{}' için yeni adı girin:"), QStringLiteral("Enter new name for '{}':")},
        {u"dlg.t.delete_category", QStringLiteral("Kategoriyi Sil"), QStringLiteral("Delete Category")},
        {u"dlg.t.delete_select", QStringLiteral("Silinecek kategoriyi seçin:"), QStringLiteral("Select category to delete:")},
        {u"dlg.t.are_you_sure", QStringLiteral("Silinsin mi?"), QStringLiteral("Delete?")},
        {u"dlg.t.source_category", QStringLiteral("Kaynak Kategori"), QStringLiteral("Source Category")},
        {u"dlg.t.source_category_label", QStringLiteral("Taşınacak ürünlerin olduğu kategori:"), QStringLiteral("Category of products to move:")},
        {u"dlg.t.target_category", QStringLiteral("Hedef Kategori"), QStringLiteral("Target Category")},
        {u"dlg.t.target_category_label", QStringLiteral("Ürünlerin taşınacağı kategori:"), QStringLiteral("Category to move products into:")},
        {u"dlg.t.add_product", QStringLiteral("Yeni Ürün Ekle"), QStringLiteral("Add Product")},
        {u"dlg.t.duplicate_product", QStringLiteral("Ürünü Çoğalt"), QStringLiteral("Duplicate Product")},
        {u"dlg.select.placeholder", QStringLiteral("Seçiniz..."), QStringLiteral("Select...")},
        {u"title.error", QStringLiteral("Hata"), QStringLiteral("Error")},
        {u"title.info", QStringLiteral("Bilgi"), QStringLiteral("Info")},
        {u"title.warning", QStringLiteral("Uyarı"), QStringLiteral("Warning")},
        {u"title.success", QStringLiteral("Başarılı"), QStringLiteral("Success")},
        {u"title.blocked", QStringLiteral("Engellendi"), QStringLiteral("Blocked")},
        {u"title.unauthorized", QStringLiteral("Yetkisiz"), QStringLiteral("Unauthorized")},
        // Windows and dialogs outside the main window's frame, and the fixed texts of the forms.
        {u"title.main", QStringLiteral("Tarvik - Stok Yönetim Sistemi"), QStringLiteral("Tarvik - Stock Management System")},
        {u"login.t.window", QStringLiteral("Tarvik - Giriş"), QStringLiteral("Tarvik - Sign In")},
        {u"login.title", QStringLiteral("GİRİŞ YAP"), QStringLiteral("SIGN IN")},
        {u"login.ph.username", QStringLiteral("Kullanıcı Adı"), QStringLiteral("Username")},
        {u"login.ph.password", QStringLiteral("Şifre"), QStringLiteral("Password")},
        {u"login.btn", QStringLiteral("GİRİŞ"), QStringLiteral("SIGN IN")},
        {u"login.t.blocked", QStringLiteral("Giriş Engellendi"), QStringLiteral("Sign-in Blocked")},
        {u"login.locked", QStringLiteral("Çok fazla hatalı deneme. Lütfen {} saniye sonra tekrar deneyin."), QStringLiteral("Too many failed attempts. Please try again in {} seconds.")},
        {u"login.t.error", QStringLiteral("Giriş Hatası"), QStringLiteral("Sign-in Error")},
        {u"login.bad", QStringLiteral("Hatalı kullanıcı adı veya şifre!"), QStringLiteral("Wrong username or password!")},
        {u"pwchange.t", QStringLiteral("Şifre Değiştirme Zorunlu"), QStringLiteral("Password Change Required")},
        {u"pwchange.intro", QStringLiteral("<b>{}</b> hesabı için yeni bir şifre belirlemeniz gerekiyor.<br>Şifre en az {} karakter olmalı, en az bir harf ve bir rakam içermelidir."), QStringLiteral("You must set a new password for the account <b>{}</b>.<br>The password must be at least {} characters long and contain at least one letter and one digit.")},
        {u"pwchange.l.new", QStringLiteral("Yeni şifre:"), QStringLiteral("New password:")},
        {u"pwchange.l.repeat", QStringLiteral("Yeni şifre (tekrar):"), QStringLiteral("New password (repeat):")},
        {u"pwchange.btn.cancel", QStringLiteral("İptal"), QStringLiteral("Cancel")},
        {u"pwchange.t.failed", QStringLiteral("Şifre Değiştirilemedi"), QStringLiteral("Password Not Changed")},
        {u"pwchange.save_failed", QStringLiteral("Yeni şifre kaydedilemedi. Lütfen tekrar deneyin."), QStringLiteral("The new password could not be saved. Please try again.")},
        {u"pw.policy.length", QStringLiteral("Şifre en az {} karakter olmalıdır."), QStringLiteral("The password must be at least {} characters long.")},
        {u"pw.policy.letter", QStringLiteral("Şifre en az bir harf içermelidir."), QStringLiteral("The password must contain at least one letter.")},
        {u"pw.policy.digit", QStringLiteral("Şifre en az bir rakam içermelidir."), QStringLiteral("The password must contain at least one digit.")},
        {u"app.t.db_error", QStringLiteral("Tarvik - Veritabanı Hatası"), QStringLiteral("Tarvik - Database Error")},
        {u"app.db_error", QStringLiteral("Veritabanı açılamadı, program kapatılacak.\n\n{}"), QStringLiteral("The database could not be opened; the program will close.\n\n{}")},
        {u"app.db_read_only", QStringLiteral("Veritabanı salt okunur: giriş ve değişiklik yapılamaz. Program kapatılacak.\n\n{}"), QStringLiteral("Database is read-only: sign-in and changes are not possible. The program will close.\n\n{}")},
        {u"update.t.available", QStringLiteral("Güncelleme Mevcut"), QStringLiteral("Update Available")},
        {u"update.heading", QStringLiteral("<b>Yeni sürüm hazır: v{}</b>"), QStringLiteral("<b>New version ready: v{}</b>")},
        {u"update.mandatory", QStringLiteral("Bu güncelleme zorunludur ve devam etmek için yüklenmelidir."), QStringLiteral("This update is mandatory and must be installed to continue.")},
        {u"update.btn.later", QStringLiteral("Daha Sonra"), QStringLiteral("Later")},
        {u"update.btn.now", QStringLiteral("Şimdi Güncelle"), QStringLiteral("Update Now")},
        {u"update.downloading", QStringLiteral("İndiriliyor..."), QStringLiteral("Downloading...")},
        {u"update.progress", QStringLiteral("İndiriliyor... {} / {} KB"), QStringLiteral("Downloading... {} / {} KB")},
        {u"update.progress_unknown", QStringLiteral("İndiriliyor... {} KB"), QStringLiteral("Downloading... {} KB")},
        {u"update.installing", QStringLiteral("Kurulum başlatılıyor..."), QStringLiteral("Starting the installer...")},
        {u"update.t.error", QStringLiteral("Güncelleme Hatası"), QStringLiteral("Update Error")},
        {u"update.error", QStringLiteral("Güncelleme tamamlanamadı:\n\n{}"), QStringLiteral("The update could not be completed:\n\n{}")},
        {u"update.unknown_error", QStringLiteral("Bilinmeyen bir hata oluştu."), QStringLiteral("An unknown error occurred.")},
        {u"update.t.required", QStringLiteral("Güncelleme Gerekli"), QStringLiteral("Update Required")},
        {u"update.required", QStringLiteral("Bu sürüm artık desteklenmiyor. Devam etmek için güncellemeyi yüklemelisiniz."), QStringLiteral("This version is no longer supported. Install the update to continue.")},
        {u"counter.mode.off", QStringLiteral("Tezgâh Kapalı"), QStringLiteral("Counter Off")},
        {u"counter.mode.sale", QStringLiteral("Satış"), QStringLiteral("Sale")},
        {u"counter.mode.receiving", QStringLiteral("Mal Kabul"), QStringLiteral("Receiving")},
        {u"counter.multiplier", QStringLiteral("Adet ×"), QStringLiteral("Qty ×")},
        {u"counter.multiplier_tip", QStringLiteral("Sonraki okutmada kaç adet işleneceği (ör. 5* yazıp okutun). İşlemden sonra 1'e döner."), QStringLiteral("How many pieces the next scan books (e.g. type 5* and scan). Goes back to 1 after the booking.")},
        {u"counter.col.time", QStringLiteral("Saat"), QStringLiteral("Time")},
        {u"counter.col.product", QStringLiteral("Ürün"), QStringLiteral("Product")},
        {u"counter.col.change", QStringLiteral("Adet"), QStringLiteral("Qty")},
        {u"counter.col.stock", QStringLiteral("Kalan Stok"), QStringLiteral("Stock After")},
        {u"counter.totals", QStringLiteral("Giriş: {} adet · Çıkış: {} adet"), QStringLiteral("In: {} pcs · Out: {} pcs")},
        {u"counter.undo", QStringLiteral("Son İşlemi Geri Al"), QStringLiteral("Undo Last")},
        {u"counter.undo_note", QStringLiteral("Geri alma: {} {} adet ({})"), QStringLiteral("Undo of {} {} pcs ({})")},
        {u"counter.nothing_to_undo", QStringLiteral("Geri alınacak işlem yok."), QStringLiteral("Nothing to undo.")},
        {u"counter.booked_out", QStringLiteral("Satış: {} × {} — kalan stok {}"), QStringLiteral("Sale: {} × {} — stock left {}")},
        {u"counter.booked_in", QStringLiteral("Mal kabul: {} × {} — stok {}"), QStringLiteral("Received: {} × {} — stock {}")},
        {u"counter.undone", QStringLiteral("Geri alındı: {} {} adet — stok {}"), QStringLiteral("Undone: {} {} pcs — stock {}")},
        {u"counter.not_enough", QStringLiteral("Stok yetersiz: {} (eldeki: {})"), QStringLiteral("Not enough stock: {} (on hand: {})")},
        {u"counter.add_product", QStringLiteral("Ürün Ekle…"), QStringLiteral("Add Product…")},
        {u"counter.failed", QStringLiteral("İşlem kaydedilemedi: {}"), QStringLiteral("The booking could not be saved: {}")},
        {u"counter.outcome_unknown", QStringLiteral("{}: sunucuya ulaşılamadığı için işlemin kaydedilip kaydedilmediği bilinmiyor. Aynı kodu aynı adetle yeniden okutmak onu iki kez kaydetmez; ürünün stok hareketlerinden (sağ tık → Stok Hareketleri) bakabilirsiniz."), QStringLiteral("{}: the server cannot be reached, so whether the booking was saved is not known. Scanning the same code again with the same quantity will not book it twice; the product's movements (right-click → Stock Movements) show whether it is there.")},
        {u"scan.found", QStringLiteral("{} — stok: {}"), QStringLiteral("{} — stock: {}")},
        {u"scan.filter_cleared", QStringLiteral("Okutulan ürün filtre dışında kaldığı için filtre temizlendi."), QStringLiteral("The filter was cleared to show the scanned product.")},
        {u"scan.unknown", QStringLiteral("Bu barkod kayıtlı değil: {}."), QStringLiteral("This barcode is not registered: {}.")},
        {u"scan.unknown_add", QStringLiteral("Bu barkod kayıtlı değil: {}. Yeni ürün eklensin mi?"), QStringLiteral("This barcode is not registered: {}. Add a new product?")},
        {u"scan.t.unknown", QStringLiteral("Bilinmeyen Barkod"), QStringLiteral("Unknown Barcode")},
        {u"section.general", QStringLiteral("Genel Bilgiler"), QStringLiteral("General Information")},
        {u"section.stock", QStringLiteral("Stok ve Fiyat"), QStringLiteral("Stock and Price")},
        {u"section.extra", QStringLiteral("Diğer Bilgiler"), QStringLiteral("Other Information")},
        {u"section.media", QStringLiteral("Görsel ve Notlar"), QStringLiteral("Image and Notes")},
        {u"label.initial_qty", QStringLiteral("Başlangıç Stoğu (*):"), QStringLiteral("Initial Stock (*):")},
        {u"label.product_image", QStringLiteral("Ürün Görseli:"), QStringLiteral("Product Image:")},
        {u"dlg.btn.browse", QStringLiteral("Gözat..."), QStringLiteral("Browse...")},
        {u"placeholder.no_image", QStringLiteral("Ürün görseli seçilmedi..."), QStringLiteral("No product image selected...")},
        {u"dlg.t.view_product", QStringLiteral("Ürün Bilgileri"), QStringLiteral("Product Details")},
        {u"dlg.btn.close", QStringLiteral("Kapat"), QStringLiteral("Close")},
        {u"dlg.t.modify_product", QStringLiteral("Ürünü Düzenle"), QStringLiteral("Edit Product")},
        {u"dlg.btn.update", QStringLiteral("Güncelle"), QStringLiteral("Update")},
        {u"dlg.copy_name", QStringLiteral("{} (Kopya)"), QStringLiteral("{} (Copy)")},
        {u"dlg.t.select_image", QStringLiteral("Görsel Seç"), QStringLiteral("Select Image")},
        {u"dlg.image_filter", QStringLiteral("Resim Dosyaları (*.png *.jpg *.jpeg *.bmp)"), QStringLiteral("Image Files (*.png *.jpg *.jpeg *.bmp)")},
        {u"msg.cat_exists", QStringLiteral("Kategori zaten mevcut."), QStringLiteral("Category already exists.")},
        {u"dlg.t.stock_in", QStringLiteral("{} - Stok Giriş"), QStringLiteral("{} - Stock In")},
        {u"dlg.t.stock_out", QStringLiteral("{} - Stok Çıkış"), QStringLiteral("{} - Stock Out")},
        {u"stock.l.quantity", QStringLiteral("Adet:"), QStringLiteral("Quantity:")},
        {u"stock.l.customer", QStringLiteral("Müşteri/Departman:"), QStringLiteral("Customer/Department:")},
        {u"stock.l.invoice", QStringLiteral("Fatura/İrsaliye No:"), QStringLiteral("Invoice/Delivery Note No:")},
        {u"stock.l.notes", QStringLiteral("Notlar:"), QStringLiteral("Notes:")},
        {u"stock.ph.notes", QStringLiteral("Açıklama, Not vb."), QStringLiteral("Description, notes etc.")},
        {u"stock.btn.ok", QStringLiteral("Onayla"), QStringLiteral("Confirm")},
        {u"dlg.t.history", QStringLiteral("{} - Stok Hareket Geçmişi"), QStringLiteral("{} - Stock Movement History")},
        {u"history.h.date", QStringLiteral("Tarih"), QStringLiteral("Date")},
        {u"history.h.type", QStringLiteral("İşlem Tipi"), QStringLiteral("Type")},
        {u"history.h.change", QStringLiteral("Değişim"), QStringLiteral("Change")},
        {u"history.h.customer", QStringLiteral("Müşteri/Departman"), QStringLiteral("Customer/Department")},
        {u"history.h.invoice", QStringLiteral("Fatura No"), QStringLiteral("Invoice No")},
        {u"history.h.notes", QStringLiteral("Notlar"), QStringLiteral("Notes")},
        {u"history.h.user", QStringLiteral("Kullanıcı"), QStringLiteral("User")},
        {u"history.h.balance", QStringLiteral("Bakiye"), QStringLiteral("Balance")},
        {u"history.type.in", QStringLiteral("Giriş"), QStringLiteral("In")},
        {u"history.type.out", QStringLiteral("Çıkış"), QStringLiteral("Out")},
        {u"history.type.opening", QStringLiteral("Açılış"), QStringLiteral("Opening")},
        {u"history.type.adjustment", QStringLiteral("Düzeltme"), QStringLiteral("Adjustment")},
        {u"image.t.view", QStringLiteral("Ürün Görseli"), QStringLiteral("Product Image")},
        {u"image.t.missing", QStringLiteral("Görsel Bulunamadı"), QStringLiteral("Image Not Found")},
        {u"image.missing", QStringLiteral("Bu ürün için bir görsel bulunamadı veya dosya yolu geçersiz."), QStringLiteral("No image was found for this product, or its file path is not valid.")},
        // Label printing.
        {u"action.print_labels", QStringLiteral("Etiket Yazdır..."), QStringLiteral("Print Labels...")},
        {u"cli.help", QStringLiteral("Kullanım: tarvik [--database DOSYA] KOMUT\n\nKomutlar (pencere açılmaz):\n  --version                 sürümü yazar\n  --help                    bu yardımı yazar\n  --check                   dosyanın bütünlüğünü ve her ürünün stoğunu hareketlerine karşı denetler\n  --backup [YOL]            yedek alır: YOL dosyasına ya da veritabanının yanındaki backups/ klasörüne\n  --restore YOL             YOL yedeğini denetleyip geri yükler; önce şu anki verilerin kopyası alınır\n  --audit [N]               denetim kaydının son N satırı, en yenisi önce (varsayılan 20)\n  --reset-password KULLANICI  yeni geçici şifre verir (bir kez yazılır); ilk girişte değiştirilmesi gerekir, kilit kalkar\n  --migrate-to-server BAĞLANTI  dosyayı bir PostgreSQL sunucusundaki boş bir veritabanına kopyalar ve kopyayı denetler; dosya değişmez (BAĞLANTI: \"host=... dbname=... user=...\", şifre pgpass dosyasında)\n\n--database DOSYA: kullanıcının veritabanı yerine bu dosya. Komutlar veritabanı oluşturmaz.\n\nÇıkış kodları:\n  0  tamam\n  1  denetim sorun buldu\n  2  hatalı kullanım\n  3  veritabanı dosyası yok\n  4  dosya başka bir Tarvik tarafından meşgul tutuldu\n  5  veritabanı açılamadı (bozuk, bizim değil ya da daha yeni bir sürümün)\n  6  işlem yapılamadı (hiçbir şey değişmedi)\n  7  böyle bir kullanıcı yok"), QStringLiteral("Usage: tarvik [--database FILE] COMMAND\n\nCommands (no window opens):\n  --version                 print the version\n  --help                    print this help\n  --check                   check the file's integrity and every product's stock against its movements\n  --backup [PATH]           make a backup: to PATH, or into backups/ beside the database\n  --restore PATH            check the backup PATH and restore it; the current data is copied first\n  --audit [N]               the last N rows of the audit log, newest first (default 20)\n  --reset-password USER     give a new temporary password (printed once); it must be changed at the next sign-in, a lock-out is lifted\n  --migrate-to-server CONNINFO  copy the file into an empty database on a PostgreSQL server and check the copy; the file is not changed (CONNINFO: \"host=... dbname=... user=...\", the password in the pgpass file)\n\n--database FILE: this file instead of the user's database. Commands never create a database.\n\nExit codes:\n  0  done\n  1  the check found problems\n  2  wrong usage\n  3  no database file\n  4  the file was held busy by another copy of Tarvik\n  5  the database could not be opened (damaged, not ours, or from a newer version)\n  6  the job could not be done (nothing was changed)\n  7  no such user")},
        {u"cli.see_help", QStringLiteral("Yardım için: tarvik --help"), QStringLiteral("For help: tarvik --help")},
        {u"cli.no_verb", QStringLiteral("Bir komut gerekli."), QStringLiteral("A command is needed.")},
        {u"cli.unknown_verb", QStringLiteral("Bilinmeyen komut: {}"), QStringLiteral("Unknown command: {}")},
        {u"cli.extra_argument", QStringLiteral("Beklenmeyen argüman: {}"), QStringLiteral("Unexpected argument: {}")},
        {u"cli.one_verb", QStringLiteral("Bir seferde tek komut: {} ve {} birlikte verilemez."), QStringLiteral("One command at a time: {} and {} cannot be given together.")},
        {u"cli.missing_value", QStringLiteral("{} bir değer bekliyor."), QStringLiteral("{} needs a value.")},
        {u"cli.bad_count", QStringLiteral("Geçersiz satır sayısı: {}"), QStringLiteral("Not a valid number of rows: {}")},
        {u"cli.no_database", QStringLiteral("Veritabanı dosyası yok: {}"), QStringLiteral("No database file at {}")},
        {u"cli.busy", QStringLiteral("Veritabanı başka bir Tarvik tarafından meşgul tutuluyor; biraz sonra yeniden deneyin."), QStringLiteral("The database is held busy by another copy of Tarvik; try again in a moment.")},
        {u"cli.cannot_open", QStringLiteral("Veritabanı açılamadı: {}"), QStringLiteral("The database could not be opened: {}")},
        {u"cli.unknown_user", QStringLiteral("Böyle bir kullanıcı yok: {}"), QStringLiteral("No such user: {}")},
        {u"cli.password_reset", QStringLiteral("{} için yeni geçici şifre: {}\nİlk girişte değiştirilmesi gerekecek. Bu şifre bir daha gösterilmez."), QStringLiteral("New temporary password for {}: {}\nIt must be changed at the next sign-in. It will not be shown again.")},
        {u"cli.restored", QStringLiteral("Veriler yedekten geri yüklendi. Önceki verilerin kopyası: {}"), QStringLiteral("The data was restored from the backup. Copy of the previous data: {}")},
        {u"cli.audit_empty", QStringLiteral("Denetim kaydı boş."), QStringLiteral("The audit log is empty.")},
        {u"labels.t.dialog", QStringLiteral("Etiket Yazdır"), QStringLiteral("Print Labels")},
        {u"labels.l.layout", QStringLiteral("Etiket düzeni:"), QStringLiteral("Label layout:")},
        {u"labels.layout.a4_3x8", QStringLiteral("A4 yaprak, 3 × 8 etiket (70 × 37 mm)"), QStringLiteral("A4 sheet, 3 × 8 labels (70 × 37 mm)")},
        {u"labels.layout.roll_50x30", QStringLiteral("Rulo, tek etiket (50 × 30 mm)"), QStringLiteral("Roll, single label (50 × 30 mm)")},
        {u"labels.l.copies", QStringLiteral("Ürün başına kopya:"), QStringLiteral("Copies per product:")},
        {u"labels.summary", QStringLiteral("Seçili ürün: {}, etiket: {}, sayfa: {}"), QStringLiteral("Selected products: {}, labels: {}, pages: {}")},
        {u"labels.refused", QStringLiteral("Etiketi basılamayacak ürünler (diğerleri basılır):"), QStringLiteral("Products that get no label (the others are printed):")},
        {u"labels.refused.line", QStringLiteral("{} ({}): {}"), QStringLiteral("{} ({}): {}")},
        {u"labels.why.empty", QStringLiteral("ne barkodu ne ürün kodu var"), QStringLiteral("it has neither a barcode nor a product code")},
        {u"labels.why.not_typeable", QStringLiteral("kodda barkod okuyucunun geri yazamayacağı bir karakter var; yalnızca İngilizce harfler, rakamlar ve işaretler basılabilir"), QStringLiteral("the code holds a character a barcode scanner cannot type back; only English letters, digits and signs can be printed")},
        {u"labels.why.encoder", QStringLiteral("barkod oluşturulamadı: {}"), QStringLiteral("the barcode could not be made: {}")},
        {u"labels.why.too_wide", QStringLiteral("kod bu etikete sığmayacak kadar uzun"), QStringLiteral("the code is too long for this label")},
        {u"labels.btn.print", QStringLiteral("Yazdır..."), QStringLiteral("Print...")},
        {u"labels.printing", QStringLiteral("Etiketler yazdırılıyor..."), QStringLiteral("Printing labels...")},
        {u"labels.print_failed", QStringLiteral("Etiketler yazdırılamadı: yazıcı ya da dosya açılamadı."), QStringLiteral("The labels could not be printed: the printer or file could not be opened.")},
        {u"labels.printed", QStringLiteral("{} etiket yazdırıldı."), QStringLiteral("Labels printed: {}")},
        // The data check: report lines (also printed by the command line) and its window.
        {u"ledger.ok", QStringLiteral("Her şey yolunda: her ürünün stoğu hareketlerinin toplamına eşit ve dosya sağlam."), QStringLiteral("Everything is in order: every product's stock equals the sum of its movements and the file is sound.")},
        {u"ledger.line.difference", QStringLiteral("{} ({}): kayıtlı stok {}, hareketlerin toplamı {} (fark {})"), QStringLiteral("{} ({}): stored stock {}, movements add up to {} (difference {})")},
        {u"ledger.line.orphans", QStringLiteral("Artık var olmayan ürünlere ait stok hareketi: {} (ürün no: {})"), QStringLiteral("Stock movements of products that no longer exist: {} (product ids: {})")},
        {u"ledger.line.more", QStringLiteral("ve {} tane daha"), QStringLiteral("and {} more")},
        {u"ledger.line.file", QStringLiteral("Dosya denetimi: {}"), QStringLiteral("File check: {}")},
        {u"ledger.line.lost_category", QStringLiteral("Kategorisi artık var olmayan ürün: {} (ürün no: {})"), QStringLiteral("Products whose category no longer exists: {} (product ids: {})")},
        {u"ledger.line.foreign_key", QStringLiteral("{} tablosunda {} tablosunda olmayan kayıtları gösteren satır: {} (satır no: {})"), QStringLiteral("Rows of table {} that refer to records missing from {}: {} (rows: {})")},
        {u"ledger.line.foreign_object", QStringLiteral("Tarvik'in oluşturmadığı şema nesnesi (başka bir araçla eklenmiş): {}"), QStringLiteral("Schema object Tarvik does not create (added by another tool): {}")},
        {u"action.check_data", QStringLiteral("Veriyi Denetle..."), QStringLiteral("Check Data...")},
        {u"ledger.t.dialog", QStringLiteral("Veri Denetimi"), QStringLiteral("Data Check")},
        {u"ledger.scope.quick", QStringLiteral("Hızlı denetim: stok toplamları ve dosyanın hızlı denetimi."), QStringLiteral("Quick check: stock sums and a quick check of the file.")},
        {u"ledger.scope.full", QStringLiteral("Tam denetim: stok toplamları, dosya bütünlüğü ve kayıtlar arası bağlantılar."), QStringLiteral("Full check: stock sums, file integrity and references between records.")},
        {u"ledger.summary.problems", QStringLiteral("Bulunan sorun: {}"), QStringLiteral("Problems found: {}")},
        {u"ledger.differences", QStringLiteral("Stoğu hareketlerinin toplamına eşit olmayan ürünler:"), QStringLiteral("Products whose stock differs from the sum of their movements:")},
        {u"ledger.h.product", QStringLiteral("Ürün"), QStringLiteral("Product")},
        {u"ledger.h.code", QStringLiteral("Ürün Kodu"), QStringLiteral("Product Code")},
        {u"ledger.h.stored", QStringLiteral("Kayıtlı Stok"), QStringLiteral("Stored Stock")},
        {u"ledger.h.sum", QStringLiteral("Hareketler Toplamı"), QStringLiteral("Movements Sum")},
        {u"ledger.h.difference", QStringLiteral("Fark"), QStringLiteral("Difference")},
        {u"ledger.h.action", QStringLiteral("İşlem"), QStringLiteral("Action")},
        {u"ledger.btn.correct", QStringLiteral("Düzelt"), QStringLiteral("Correct")},
        {u"ledger.corrected", QStringLiteral("Düzeltildi"), QStringLiteral("Corrected")},
        {u"ledger.t.correct", QStringLiteral("Stok Kaydını Düzelt"), QStringLiteral("Correct Stock Record")},
        {u"ledger.correct_confirm", QStringLiteral("{} ({}) için {} adetlik bir düzeltme hareketi kaydedilsin mi?\n\nKayıtlı stok ({}) değişmez; hareketlerin toplamı ona eşitlenir."), QStringLiteral("{} ({}): book an adjustment movement of {}?\n\nThe stored stock ({}) stays as it is; the movements will add up to it.")},
        {u"ledger.correct_gone", QStringLiteral("Bu ürün artık yok; bir şey kaydedilmedi."), QStringLiteral("This product no longer exists; nothing was booked.")},
        {u"ledger.correct_balanced", QStringLiteral("Bu ürünün hareketleri artık stoğuna eşit; bir şey kaydedilmedi."), QStringLiteral("This product's movements add up to its stock now; nothing was booked.")},
        {u"ledger.other_problems", QStringLiteral("Diğer sorunlar:"), QStringLiteral("Other problems:")},
        {u"ledger.notice", QStringLiteral("Stok kayıtlarında sorun bulundu: {}"), QStringLiteral("Problems found in the stock records: {}")},
        {u"ledger.btn.show", QStringLiteral("Göster..."), QStringLiteral("Show...")},
        {u"ledger.tip.dismiss", QStringLiteral("Bu uyarıyı kapat"), QStringLiteral("Dismiss this notice")},
        {u"ledger.running", QStringLiteral("Veri denetleniyor..."), QStringLiteral("Checking the data...")},
        {u"ledger.failed", QStringLiteral("Veri denetlenemedi:"), QStringLiteral("The data could not be checked:")},
        // The audit log viewer.
        {u"action.audit_log", QStringLiteral("Denetim Kaydı..."), QStringLiteral("Audit Log...")},
        {u"audit.t.dialog", QStringLiteral("Denetim Kaydı"), QStringLiteral("Audit Log")},
        {u"audit.h.time", QStringLiteral("Zaman"), QStringLiteral("Time")},
        {u"audit.h.user", QStringLiteral("Kullanıcı"), QStringLiteral("User")},
        {u"audit.h.action", QStringLiteral("İşlem"), QStringLiteral("Action")},
        {u"audit.h.detail", QStringLiteral("Ayrıntı"), QStringLiteral("Detail")},
        {u"audit.time_format", QStringLiteral("dd.MM.yyyy HH:mm:ss"), QStringLiteral("d MMM yyyy HH:mm:ss")},
        {u"audit.l.user", QStringLiteral("Kullanıcı:"), QStringLiteral("User:")},
        {u"audit.l.action", QStringLiteral("İşlem:"), QStringLiteral("Action:")},
        {u"audit.l.from", QStringLiteral("Başlangıç:"), QStringLiteral("From:")},
        {u"audit.l.to", QStringLiteral("Bitiş:"), QStringLiteral("To:")},
        {u"audit.ph.text", QStringLiteral("Ayrıntı, kullanıcı veya işlemde ara..."), QStringLiteral("Search details, users or actions...")},
        {u"audit.all_users", QStringLiteral("Tüm kullanıcılar"), QStringLiteral("All users")},
        {u"audit.all_actions", QStringLiteral("Tüm işlemler"), QStringLiteral("All actions")},
        {u"audit.count.more", QStringLiteral("{} kayıt gösteriliyor; aşağı kaydırdıkça devamı yüklenir"), QStringLiteral("{} entries shown; scroll down for more")},
        {u"audit.loading", QStringLiteral("Okunuyor…"), QStringLiteral("Reading…")},
        {u"audit.count.all", QStringLiteral("{} kayıt"), QStringLiteral("{} entries")},
        {u"audit.btn.export", QStringLiteral("Excel'e Aktar..."), QStringLiteral("Export to Excel...")},
        {u"audit.export.default_name", QStringLiteral("Denetim_Kaydi.xlsx"), QStringLiteral("Audit_Log.xlsx")},
        {u"audit.export.time_format", QStringLiteral("dd.mm.yyyy hh:mm:ss"), QStringLiteral("yyyy-mm-dd hh:mm:ss")},
        {u"audit.export.ok", QStringLiteral("{} kayıt {} dosyasına aktarıldı."), QStringLiteral("{} entries exported to {}.")},
        {u"audit.export.too_many", QStringLiteral("Süzgece uyan {} kayıt var; bir Excel sayfası en çok {} kayıt alır. Lütfen süzgeci daraltın."), QStringLiteral("{} entries match the filter; an Excel sheet takes at most {}. Please narrow the filter.")},
        {u"audit.refused", QStringLiteral("Denetim kaydını yalnızca yöneticiler görebilir."), QStringLiteral("Only administrators can view the audit log.")},
        {u"audit.failed", QStringLiteral("Denetim kaydı okunamadı:\n{}"), QStringLiteral("The audit log could not be read:\n{}")},
        {u"audit.action.login_success", QStringLiteral("Oturum açıldı"), QStringLiteral("Signed in")},
        {u"audit.action.login_failure", QStringLiteral("Hatalı giriş"), QStringLiteral("Failed sign-in")},
        {u"audit.action.account_locked", QStringLiteral("Hesap kilitlendi"), QStringLiteral("Account locked")},
        {u"audit.action.password_changed", QStringLiteral("Şifre değiştirildi"), QStringLiteral("Password changed")},
        {u"audit.action.password_reset", QStringLiteral("Şifre sıfırlandı"), QStringLiteral("Password reset")},
        {u"audit.action.user_added", QStringLiteral("Kullanıcı eklendi"), QStringLiteral("User added")},
        {u"audit.action.user_deleted", QStringLiteral("Kullanıcı silindi"), QStringLiteral("User deleted")},
        {u"audit.action.role_changed", QStringLiteral("Rol değiştirildi"), QStringLiteral("Role changed")},
        {u"audit.action.product_deleted", QStringLiteral("Ürün silindi"), QStringLiteral("Product deleted")},
        {u"audit.action.product_added", QStringLiteral("Ürün eklendi"), QStringLiteral("Product added")},
        {u"audit.action.product_updated", QStringLiteral("Ürün değiştirildi"), QStringLiteral("Product changed")},
        {u"audit.action.category_added", QStringLiteral("Kategori eklendi"), QStringLiteral("Category added")},
        {u"audit.action.category_renamed", QStringLiteral("Kategori adı değiştirildi"), QStringLiteral("Category renamed")},
        {u"audit.action.category_deleted", QStringLiteral("Kategori silindi"), QStringLiteral("Category deleted")},
        {u"audit.action.category_reassigned", QStringLiteral("Ürünler başka kategoriye taşındı"), QStringLiteral("Products moved to another category")},
        {u"audit.action.stock_movement", QStringLiteral("Stok hareketi"), QStringLiteral("Stock movement")},
        {u"audit.action.ledger_corrected", QStringLiteral("Stok kaydı düzeltildi"), QStringLiteral("Stock record corrected")},
        {u"audit.action.backup", QStringLiteral("Yedek alındı"), QStringLiteral("Backup made")},
        {u"audit.action.restore", QStringLiteral("Yedekten geri yüklendi"), QStringLiteral("Restored from backup")},
        {u"audit.action.products_imported", QStringLiteral("Ürünler içe aktarıldı"), QStringLiteral("Products imported")},
        // Copies of the store and restoring one.
        {u"action.backup_now", QStringLiteral("Şimdi Yedekle..."), QStringLiteral("Back Up Now...")},
        {u"action.restore_backup", QStringLiteral("Yedekten Geri Yükle..."), QStringLiteral("Restore from Backup...")},
        {u"backup.t", QStringLiteral("Yedekleme"), QStringLiteral("Backup")},
        {u"backup.save_title", QStringLiteral("Yedeği Kaydet"), QStringLiteral("Save Backup")},
        {u"backup.file_filter", QStringLiteral("Veritabanı Dosyaları (*.db);;Tüm Dosyalar (*)"), QStringLiteral("Database Files (*.db);;All Files (*)")},
        {u"backup.progress", QStringLiteral("Veritabanı yedekleniyor…"), QStringLiteral("Backing up the database…")},
        {u"backup.cancel", QStringLiteral("İptal"), QStringLiteral("Cancel")},
        {u"backup.done", QStringLiteral("Yedek alındı:\n{}"), QStringLiteral("The backup was saved:\n{}")},
        {u"backup.failed", QStringLiteral("Yedek alınamadı:\n{}"), QStringLiteral("The backup could not be made:\n{}")},
        {u"backup.cancelled", QStringLiteral("Yedekleme iptal edildi; dosya yazılmadı."), QStringLiteral("Backup cancelled; no file was written.")},
        {u"backup.running", QStringLiteral("Şu anda bir yedek alınıyor. Bittiğinde yeniden deneyin."), QStringLiteral("A backup is being made right now. Try again when it is done.")},
        {u"backup.auto_failed", QStringLiteral("Otomatik yedek alınamadı: {}"), QStringLiteral("The automatic backup failed: {}")},
        {u"restore.t", QStringLiteral("Yedekten Geri Yükle"), QStringLiteral("Restore from Backup")},
        {u"restore.open_title", QStringLiteral("Geri Yüklenecek Yedeği Seçin"), QStringLiteral("Choose the Backup to Restore")},
        {u"restore.confirm", QStringLiteral("Şu anki tüm veriler (ürünler, stok hareketleri, kategoriler, kullanıcılar, işlem kayıtları) şu yedekteki verilerle değiştirilecek:\n{}\n\nDeğiştirilmeden önce şu anki verilerin bir kopyası şu klasöre alınır:\n{}\n\nArdından herkesin yeniden oturum açması gerekir. Devam edilsin mi?"), QStringLiteral("All current data (products, stock movements, categories, users, audit log) will be replaced by the data of this backup:\n{}\n\nBefore that, a copy of the current data is kept in this folder:\n{}\n\nAfterwards everyone must sign in again. Continue?")},
        {u"restore.progress", QStringLiteral("Yedek denetleniyor ve geri yükleniyor…"), QStringLiteral("Checking and restoring the backup…")},
        {u"restore.done", QStringLiteral("Veriler yedekten geri yüklendi. Önceki verilerin kopyası:\n{}\n\nLütfen yeniden oturum açın."), QStringLiteral("The data was restored from the backup. The copy of the previous data:\n{}\n\nPlease sign in again.")},
        {u"restore.t.refused", QStringLiteral("Geri Yükleme Yapılmadı"), QStringLiteral("Restore Not Done")},
        {u"restore.not_found", QStringLiteral("Dosya bulunamadı ya da okunamadı: {}\nMevcut veriler değişmedi."), QStringLiteral("The file was not found or cannot be read: {}\nThe current data is unchanged.")},
        {u"restore.same_file", QStringLiteral("Seçilen dosya, şu anda kullanılan veritabanının kendisi.\nMevcut veriler değişmedi."), QStringLiteral("The chosen file is the database in use itself.\nThe current data is unchanged.")},
        {u"restore.not_database", QStringLiteral("Seçilen dosya bir veritabanı dosyası değil.\nMevcut veriler değişmedi."), QStringLiteral("The chosen file is not a database file.\nThe current data is unchanged.")},
        {u"restore.damaged", QStringLiteral("Seçilen yedek hasarlı:\n{}\nMevcut veriler değişmedi."), QStringLiteral("The chosen backup is damaged:\n{}\nThe current data is unchanged.")},
        {u"restore.missing_tables", QStringLiteral("Seçilen dosya bir Tarvik yedeği değil; eksik tablolar: {}\nMevcut veriler değişmedi."), QStringLiteral("The chosen file is not a Tarvik backup; missing tables: {}\nThe current data is unchanged.")},
        {u"restore.newer_schema", QStringLiteral("Seçilen yedek Tarvik'in daha yeni bir sürümüne ait (şema {}, bu program {}). Önce Tarvik'i güncelleyin.\nMevcut veriler değişmedi."), QStringLiteral("The chosen backup belongs to a newer version of Tarvik (schema {}, this program {}). Update Tarvik first.\nThe current data is unchanged.")},
        {u"restore.busy", QStringLiteral("Veritabanı şu anda başka bir Tarvik tarafından yazılıyor. Biraz sonra yeniden deneyin.\nMevcut veriler değişmedi."), QStringLiteral("The database is being written by another copy of Tarvik right now. Try again a little later.\nThe current data is unchanged.")},
        {u"restore.pre_restore_failed", QStringLiteral("Şu anki verilerin kopyası alınamadığı için geri yükleme yapılmadı:\n{}\nMevcut veriler değişmedi."), QStringLiteral("The restore was not done because the current data could not be copied first:\n{}\nThe current data is unchanged.")},
        {u"restore.upgrade_failed", QStringLiteral("Veriler geri yüklendi ama bu sürüme uyarlanamadı:\n{}\nÖnceki verilerin kopyası: {}"), QStringLiteral("The data was restored but could not be brought up to this version:\n{}\nThe copy of the previous data: {}")},
        {u"restore.not_upgradable", QStringLiteral("Seçilen yedek bu sürüme uyarlanamadı:\n{}\nMevcut veriler değişmedi."), QStringLiteral("The chosen backup could not be brought up to this version:\n{}\nThe current data is unchanged.")},
        {u"restore.missing_columns", QStringLiteral("Seçilen dosya kullanılabilir bir Tarvik yedeği değil; eksik sütunlar: {}\nMevcut veriler değişmedi."), QStringLiteral("The chosen file is not a usable Tarvik backup; missing columns: {}\nThe current data is unchanged.")},
        {u"restore.sums_unreadable", QStringLiteral("Seçilen yedekteki stok hareketleri toplanamıyor:\n{}\nMevcut veriler değişmedi."), QStringLiteral("The stock movements in the chosen backup cannot be added up:\n{}\nThe current data is unchanged.")},
        {u"restore.left_out", QStringLiteral("Yedekteki şu şema nesneleri Tarvik'e ait olmadığı için geri yüklenmedi: {}"), QStringLiteral("These schema objects of the backup are not Tarvik's and were not restored: {}")},
        {u"restore.failed", QStringLiteral("Geri yükleme yapılamadı:\n{}\nMevcut veriler değişmedi."), QStringLiteral("The restore could not be done:\n{}\nThe current data is unchanged.")},
        {u"history.type.import", QStringLiteral("İçe aktarma"), QStringLiteral("Import")},
        {u"import.column.currency", QStringLiteral("Para Birimi"), QStringLiteral("Currency")},
        {u"action.import", QStringLiteral("İçe &Aktar..."), QStringLiteral("&Import...")},
        {u"import.open_title", QStringLiteral("İçe Aktar"), QStringLiteral("Import")},
        {u"import.file_filter", QStringLiteral("Tablolar (*.xlsx *.csv)"), QStringLiteral("Spreadsheets (*.xlsx *.csv)")},
        {u"import.read_error", QStringLiteral("{} okunamadı: {}"), QStringLiteral("{} could not be read: {}")},
        {u"import.why.cannot_open", QStringLiteral("dosya açılamadı"), QStringLiteral("the file could not be opened")},
        {u"import.why.not_workbook", QStringLiteral("bir Excel çalışma kitabı değil"), QStringLiteral("it is not an Excel workbook")},
        {u"import.why.missing_part", QStringLiteral("çalışma kitabının bir parçası eksik"), QStringLiteral("a part of the workbook is missing")},
        {u"import.why.bad_xml", QStringLiteral("çalışma kitabı bozuk"), QStringLiteral("the workbook is damaged")},
        {u"import.why.too_large", QStringLiteral("dosya okunamayacak kadar büyük"), QStringLiteral("the file is too large to read")},
        {u"import.why.encrypted", QStringLiteral("çalışma kitabı parolayla korunuyor. Excel'de parolayı kaldırıp yeniden kaydedin ya da .csv olarak kaydedip onu içe aktarın"), QStringLiteral("the workbook is protected with a password. Remove the password in Excel and save it again, or save it as .csv and import that")},
        {u"import.why.old_excel", QStringLiteral("eski biçimde bir Excel dosyası (.xls). Excel'de .xlsx ya da .csv olarak kaydedip onu içe aktarın"), QStringLiteral("it is an Excel file in the old format (.xls). Save it in Excel as .xlsx or .csv and import that")},
        {u"import.why.open_document", QStringLiteral("bir OpenDocument tablosu (.ods). .xlsx ya da .csv olarak kaydedip onu içe aktarın"), QStringLiteral("it is an OpenDocument spreadsheet (.ods). Save it as .xlsx or .csv and import that")},
        {u"import.preview_title", QStringLiteral("İçe Aktarma Önizlemesi: {}"), QStringLiteral("Import Preview: {}")},
        {u"import.counts", QStringLiteral("Eklenecek: {}    Güncellenecek: {}    Atlanacak: {}    Sorunlu: {}"), QStringLiteral("To add: {}    To update: {}    To skip: {}    Problems: {}")},
        {u"import.shortened", QStringLiteral("{} barkod kısalmış görünüyor: baştaki sıfırları düşmüş olabilir."), QStringLiteral("Barcodes that look shortened: {}. Their leading zeros may have been dropped.")},
        {u"import.sheet", QStringLiteral("Sayfa:"), QStringLiteral("Sheet:")},
        {u"import.date_format", QStringLiteral("dd.MM.yyyy"), QStringLiteral("d MMM yyyy")},
        {u"import.no_code_column", QStringLiteral("Dosyada ürün kodu sütunu bulunamadı. Bir sütunu ürün kodu olarak eşleyin."), QStringLiteral("The file has no product code column. Map a column to the product code.")},
        {u"import.mapping", QStringLiteral("Eşleşmeyen sütunlar"), QStringLiteral("Unmatched columns")},
        {u"import.column_unused", QStringLiteral("(alınmaz)"), QStringLiteral("(not imported)")},
        {u"import.existing", QStringLiteral("Var olan ürün kodları:"), QStringLiteral("Existing product codes:")},
        {u"import.existing.update", QStringLiteral("Ürün bilgilerini güncelle"), QStringLiteral("Update the product details")},
        {u"import.existing.skip", QStringLiteral("Olduğu gibi bırak"), QStringLiteral("Leave them as they are")},
        {u"import.stock", QStringLiteral("Var olan ürünlerin stoğu:"), QStringLiteral("Stock of existing products:")},
        {u"import.stock.keep", QStringLiteral("Olduğu gibi kalsın"), QStringLiteral("Leave it as it is")},
        {u"import.stock.set", QStringLiteral("Dosyadaki sayıya ayarlansın (İçe aktarma hareketi yazılır)"), QStringLiteral("Set it to the file's quantity (booked as an import movement)")},
        {u"import.stock.kept_summary", QStringLiteral("Stoğu dosyadakinden farklı ürün sayısı: {} (toplam fark {}). Bu ürünlerin stoğu olduğu gibi kalacak."), QStringLiteral("Existing products whose stock differs from the file: {} (total difference {}). Their stock stays as it is.")},
        {u"import.stock.set_summary", QStringLiteral("Stoğu dosyadaki sayıya ayarlanacak ürün sayısı: {} (toplam değişim {}). Her biri için bir İçe aktarma hareketi yazılır."), QStringLiteral("Existing products whose stock will be set to the file's quantity: {} (total change {}). Each is booked as an import movement.")},
        {u"import.stock.kept_tip", QStringLiteral("Stok değişmez; {} olarak kalır."), QStringLiteral("The stock stays at {}.")},
        {u"import.quantity_change", QStringLiteral("{} → {}"), QStringLiteral("{} → {}")},
        {u"import.note", QStringLiteral("İçe aktarma sürerken programın diğer kopyaları veri yazamaz."), QStringLiteral("While the import runs, other copies of the program cannot write.")},
        {u"import.preview", QStringLiteral("İlk satırlar"), QStringLiteral("First rows")},
        {u"import.problems", QStringLiteral("Sorunlu satırlar (içe alınmaz)"), QStringLiteral("Rows with problems (not imported)")},
        {u"import.marks", QStringLiteral("Uyarılı satırlar (içe alınır)"), QStringLiteral("Rows with warnings (imported)")},
        {u"import.h.mark", QStringLiteral("Uyarı"), QStringLiteral("Warning")},
        {u"import.h.line", QStringLiteral("Satır"), QStringLiteral("Line")},
        {u"import.h.action", QStringLiteral("İşlem"), QStringLiteral("Action")},
        {u"import.h.problem", QStringLiteral("Sorun"), QStringLiteral("Problem")},
        {u"import.action.add", QStringLiteral("Ekle"), QStringLiteral("Add")},
        {u"import.action.update", QStringLiteral("Güncelle"), QStringLiteral("Update")},
        {u"import.action.skip", QStringLiteral("Atla"), QStringLiteral("Skip")},
        {u"import.action.problem", QStringLiteral("Sorunlu"), QStringLiteral("Problem")},
        {u"import.problem.missing_name", QStringLiteral("ürün adı yok"), QStringLiteral("no product name")},
        {u"import.problem.missing_code", QStringLiteral("ürün kodu yok"), QStringLiteral("no product code")},
        {u"import.problem.bad_quantity", QStringLiteral("stok adedi 0 ile 999999 arasında bir tam sayı değil"), QStringLiteral("the quantity is not a whole number from 0 to 999999")},
        {u"import.problem.bad_price", QStringLiteral("fiyat geçerli bir tutar değil"), QStringLiteral("the price is not a valid amount")},
        {u"import.problem.duplicate_code", QStringLiteral("ürün kodu {}. satırda da var"), QStringLiteral("the product code is on line {} too")},
        {u"import.problem.duplicate_barcode", QStringLiteral("barkod {}. satırda da var"), QStringLiteral("the barcode is on line {} too")},
        {u"import.problem.barcode_taken", QStringLiteral("barkod başka bir ürünün"), QStringLiteral("another product has the barcode")},
        {u"import.problem.too_long", QStringLiteral("{} {} karakterden uzun"), QStringLiteral("{} is longer than {} characters")},
        {u"import.problem.zero_character", QStringLiteral("{} içinde sıfır karakteri (U+0000) var"), QStringLiteral("{} holds a zero character (U+0000)")},
        {u"import.problem.number_code", QStringLiteral("tablo programı bu kodu sayıya çevirmiş; sütunu Metin olarak biçimlendirin"), QStringLiteral("the spreadsheet turned this code into a number; format the column as Text")},
        {u"import.problem.number_barcode", QStringLiteral("tablo programı bu barkodu sayıya çevirmiş; sütunu Metin olarak biçimlendirin"), QStringLiteral("the spreadsheet turned this barcode into a number; format the column as Text")},
        {u"import.mark.barcode_shortened", QStringLiteral("barkod kısalmış görünüyor: baştaki sıfırları düşmüş olabilir"), QStringLiteral("the barcode looks shortened: its leading zeros may have been dropped")},
        {u"import.btn.run", QStringLiteral("İçe Aktar"), QStringLiteral("Import")},
        {u"import.progress", QStringLiteral("Ürünler içe aktarılıyor..."), QStringLiteral("Importing products...")},
        {u"import.done", QStringLiteral("İçe aktarıldı: {} eklendi, {} güncellendi, {} atlandı."), QStringLiteral("Imported: {} added, {} updated, {} skipped.")},
        {u"import.cancelled", QStringLiteral("İçe aktarma iptal edildi; hiçbir şey değişmedi."), QStringLiteral("Import cancelled; nothing was changed.")},
        {u"import.failed", QStringLiteral("İçe aktarma yapılamadı; hiçbir şey değişmedi.\n{}"), QStringLiteral("The import failed; nothing was changed.\n{}")},
        {u"import.reading", QStringLiteral("Dosya okunuyor..."), QStringLiteral("Reading the file...")},
        {u"import.planning", QStringLiteral("Hesaplanıyor..."), QStringLiteral("Working it out...")},
        // The file copied into an empty database on a PostgreSQL server.
        {u"action.migrate_to_server", QStringLiteral("Sunucuya Taşı..."), QStringLiteral("Move to Server...")},
        {u"migrate.t", QStringLiteral("Sunucuya Taşı"), QStringLiteral("Move to Server")},
        {u"migrate.intro", QStringLiteral("Bu dosyadaki ürünler, stok hareketleri, kategoriler, kullanıcılar ve işlem kayıtları, kimlik numaralarıyla birlikte bir PostgreSQL sunucusundaki boş bir veritabanına kopyalanır. Kopya, kaydedilmeden önce dosyayla karşılaştırılır. Dosyanın kendisi değişmez."), QStringLiteral("The products, stock movements, categories, users and audit log of this file are copied, with their ids, into an empty database on a PostgreSQL server. The copy is compared with the file before it is saved. The file itself is not changed.")},
        {u"migrate.source", QStringLiteral("Dosya: {}"), QStringLiteral("File: {}")},
        {u"migrate.conninfo", QStringLiteral("Sunucu bağlantısı:"), QStringLiteral("Server connection:")},
        {u"migrate.conninfo_placeholder", QStringLiteral("host=sunucu dbname=tarvik user=kullanici"), QStringLiteral("host=server dbname=tarvik user=name")},
        {u"migrate.password_hint", QStringLiteral("Şifre buraya yazılmaz: PostgreSQL şifre dosyasında (pgpass) durur."), QStringLiteral("The password is not typed here: it belongs in the PostgreSQL password file (pgpass).")},
        {u"migrate.start", QStringLiteral("Kopyala"), QStringLiteral("Copy")},
        {u"migrate.need_conninfo", QStringLiteral("Sunucunun bağlantı bilgisini yazın."), QStringLiteral("Type the server's connection details.")},
        {u"migrate.connecting", QStringLiteral("Sunucuya bağlanılıyor…"), QStringLiteral("Connecting to the server…")},
        {u"migrate.progress", QStringLiteral("Kopyalanıyor: {} / {} satır"), QStringLiteral("Copying: {} of {} rows")},
        {u"migrate.afterwards", QStringLiteral("Bundan sonra sunucuda çalışmak için oturum açarken Bağlantı bölümünden sunucuyu seçin."), QStringLiteral("To work on the server from now on, choose it under Connection when signing in.")},
        {u"migrate.done", QStringLiteral("Veriler {} sunucusuna kopyalandı ve denetlendi: her sayı ve toplam dosyadakiyle aynı."), QStringLiteral("The data was copied to {} and checked: every count and sum equals the file's.")},
        {u"migrate.file_unreadable", QStringLiteral("Dosya okunamadı: {}\nSunucuya hiçbir şey yazılmadı."), QStringLiteral("The file could not be read: {}\nNothing was written to the server.")},
        {u"migrate.file_older", QStringLiteral("Dosya eski bir Tarvik sürümüne ait (şema {}, bu program {}). Dosyayı önce bu Tarvik ile bir kez açın; dosya güncellenir. Sonra yeniden deneyin.\nSunucuya hiçbir şey yazılmadı."), QStringLiteral("The file is from an older Tarvik (schema {}, this program {}). Open it once with this Tarvik first, which brings it up to date, then try again.\nNothing was written to the server.")},
        {u"migrate.file_newer", QStringLiteral("Dosya daha yeni bir Tarvik sürümüne ait (şema {}, bu program {}). Lütfen Tarvik'i güncelleyin.\nSunucuya hiçbir şey yazılmadı."), QStringLiteral("The file is from a newer Tarvik (schema {}, this program {}). Please update Tarvik.\nNothing was written to the server.")},
        {u"migrate.bad_value", QStringLiteral("Dosyada sunucunun olduğu gibi alamayacağı bir değer var: tablo {}, kimlik {}, sütun {}.\nSunucuya hiçbir şey yazılmadı."), QStringLiteral("The file holds a value the server cannot take as it is: table {}, id {}, column {}.\nNothing was written to the server.")},
        {u"migrate.server_unavailable", QStringLiteral("Sunucu kullanılamadı: {}\nSunucuya hiçbir şey yazılmadı."), QStringLiteral("The server could not be used: {}\nNothing was written to the server.")},
        {u"migrate.not_empty", QStringLiteral("{} veritabanı boş değil; şu tablolarda kayıt var: {}.\nKopya yalnızca boş bir veritabanına yapılır; hiçbir şey yazılmadı."), QStringLiteral("The database {} is not empty; these tables hold rows: {}.\nThe copy goes only into an empty database; nothing was written.")},
        {u"migrate.mismatch", QStringLiteral("Kopya dosyayla aynı çıkmadı ({}: dosyada {}, sunucuda {}). Kopya geri alındı; sunucuya hiçbir şey yazılmadı."), QStringLiteral("The copy did not match the file ({}: {} in the file, {} on the server). It was undone; nothing was written to the server.")},
        {u"migrate.of_product", QStringLiteral("{}, ürün kimliği {}"), QStringLiteral("{}, product id {}")},
        {u"migrate.cancelled", QStringLiteral("Kopyalama iptal edildi; sunucuya hiçbir şey yazılmadı."), QStringLiteral("The copy was cancelled; nothing was written to the server.")},
        {u"migrate.failed", QStringLiteral("Kopyalama yapılamadı ve geri alındı; sunucuya hiçbir şey yazılmadı.\n{}"), QStringLiteral("The copy failed and was undone; nothing was written to the server.\n{}")},
        {u"migrate.fig.categories", QStringLiteral("Kategoriler"), QStringLiteral("Categories")},
        {u"migrate.fig.users", QStringLiteral("Kullanıcılar"), QStringLiteral("Users")},
        {u"migrate.fig.audit_log", QStringLiteral("İşlem kayıtları"), QStringLiteral("Audit log rows")},
        {u"migrate.fig.products", QStringLiteral("Ürünler"), QStringLiteral("Products")},
        {u"migrate.fig.movements", QStringLiteral("Stok hareketleri"), QStringLiteral("Stock movements")},
        {u"migrate.fig.quantity_sum", QStringLiteral("Stok adetlerinin toplamı"), QStringLiteral("Sum of quantities")},
        {u"migrate.fig.movement_sum", QStringLiteral("Hareketlerin toplamı"), QStringLiteral("Sum of movements")},
        {u"migrate.fig.unexplained", QStringLiteral("Stoğu hareketlerinin toplamından farklı ürünler"), QStringLiteral("Products whose quantity differs from the sum of their movements")},
        {u"migrate.fig.product_id", QStringLiteral("Kimlik sırasındaki ürün"), QStringLiteral("Product in id order")},
        {u"migrate.fig.quantity", QStringLiteral("Stok adedi"), QStringLiteral("Quantity")},
        {u"migrate.fig.product_movements", QStringLiteral("Hareketlerinin toplamı"), QStringLiteral("Sum of its movements")},
        {u"migrate.left_out_movements", QStringLiteral("Artık var olmayan ürünlere ait {} hareket kopyalanmadı."), QStringLiteral("{} movements of products that no longer exist were left out.")},
        {u"migrate.cleared_categories", QStringLiteral("Artık var olmayan bir kategoriye bağlı {} ürün kategorisiz kopyalandı."), QStringLiteral("{} products of a category that no longer exists were copied without a category.")},
        {u"migrate.seconds", QStringLiteral("Süre: {} sn"), QStringLiteral("Time: {} s")},
        // Where the data is: the sign-in window's connection state and the Connection dialog.
        {u"login.btn.connection", QStringLiteral("&Bağlantı..."), QStringLiteral("&Connection...")},
        {u"login.where.file", QStringLiteral("Veriler bu bilgisayarda: {}"), QStringLiteral("Data on this PC: {}")},
        {u"login.where.server", QStringLiteral("Veriler sunucuda: {}"), QStringLiteral("Data on the server: {}")},
        {u"login.where.given_server", QStringLiteral("komut satırında verilen sunucu"), QStringLiteral("the server given on the command line")},
        {u"login.first_sign_in", QStringLiteral("İlk giriş: geçici şifre şu dosyada: {}"), QStringLiteral("First sign-in: the temporary password is in this file: {}")},
        {u"login.connecting", QStringLiteral("Sunucuya bağlanılıyor…"), QStringLiteral("Connecting to the server…")},
        {u"login.btn.cancel", QStringLiteral("İptal"), QStringLiteral("Cancel")},
        {u"login.btn.retry", QStringLiteral("&Yeniden Dene"), QStringLiteral("&Try Again")},
        {u"login.not_connected", QStringLiteral("Bağlantı kurulamadı."), QStringLiteral("Not connected.")},
        {u"login.cancelled", QStringLiteral("Bağlanma iptal edildi."), QStringLiteral("Connecting was cancelled.")},
        {u"login.t.connect_failed", QStringLiteral("Bağlantı Kurulamadı"), QStringLiteral("Could Not Connect")},
        {u"login.connect_failed", QStringLiteral("{} ile bağlantı kurulamadı:\n{}\n\nYeniden deneyin ya da bağlantı ayarlarını denetleyin (Bağlantı...)."), QStringLiteral("Could not connect to {}:\n{}\n\nTry again, or check the connection settings (Connection...).")},
        {u"login.open_failed", QStringLiteral("Veri dosyası açılamadı:\n{}"), QStringLiteral("The data file could not be opened:\n{}")},
        {u"conn.t.dialog", QStringLiteral("Bağlantı"), QStringLiteral("Connection")},
        {u"conn.local", QStringLiteral("Bu bilgisayardaki veri dosyası"), QStringLiteral("The data file on this PC")},
        {u"conn.server", QStringLiteral("Sunucu (PostgreSQL): birkaç bilgisayar aynı stoğu kullanır"), QStringLiteral("Server (PostgreSQL): several PCs share one stock")},
        {u"conn.l.host", QStringLiteral("Sunucu adresi:"), QStringLiteral("Server address:")},
        {u"conn.l.port", QStringLiteral("Port:"), QStringLiteral("Port:")},
        {u"conn.l.database", QStringLiteral("Veritabanı:"), QStringLiteral("Database:")},
        {u"conn.l.user", QStringLiteral("Veritabanı kullanıcısı:"), QStringLiteral("Database user:")},
        {u"conn.l.tls", QStringLiteral("Şifreleme (TLS):"), QStringLiteral("Encryption (TLS):")},
        {u"conn.tls.disable", QStringLiteral("disable: şifresiz"), QStringLiteral("disable: no encryption")},
        {u"conn.tls.allow", QStringLiteral("allow: yalnızca sunucu isterse şifreli"), QStringLiteral("allow: encrypted only when the server insists")},
        {u"conn.tls.prefer", QStringLiteral("prefer: sunucu destekliyorsa şifreli"), QStringLiteral("prefer: encrypted when the server can")},
        {u"conn.tls.require", QStringLiteral("require: her zaman şifreli, sertifika denetlenmez"), QStringLiteral("require: always encrypted, certificate not checked")},
        {u"conn.tls.verify-ca", QStringLiteral("verify-ca: şifreli, sertifika denetlenir"), QStringLiteral("verify-ca: encrypted, certificate checked")},
        {u"conn.tls.verify-full", QStringLiteral("verify-full: şifreli, sertifika ve sunucu adı denetlenir"), QStringLiteral("verify-full: encrypted, certificate and server name checked")},
        {u"conn.password_note", QStringLiteral("Tarvik şifreyi saklamaz. PostgreSQL onu yalnızca sahibinin okuyabileceği parola dosyasından okur:\n{}"), QStringLiteral("Tarvik keeps no password. PostgreSQL reads it from its password file, which only its owner may read:\n{}")},
        {u"conn.err.host", QStringLiteral("Sunucu adresi gerekli."), QStringLiteral("The server address is needed.")},
        {u"conn.err.port", QStringLiteral("Port 1 ile 65535 arasında olmalı."), QStringLiteral("The port must be between 1 and 65535.")},
        {u"conn.err.database", QStringLiteral("Veritabanı adı gerekli."), QStringLiteral("The database name is needed.")},
        {u"conn.err.user", QStringLiteral("Veritabanı kullanıcısı gerekli."), QStringLiteral("The database user is needed.")},
        {u"conn.err.tls", QStringLiteral("Bilinmeyen TLS kipi."), QStringLiteral("Unknown TLS mode.")},
        // Copies of a server store are the server's business.
        {u"backup.server", QStringLiteral("Veriler bir PostgreSQL sunucusunda. Tarvik yalnızca bu bilgisayardaki veri dosyasını yedekler; sunucunun yedeğini sunucuda pg_dump ile alın."), QStringLiteral("The data is on a PostgreSQL server. Tarvik backs up only a data file on this PC; back the server up on the server with pg_dump.")},
        {u"restore.server", QStringLiteral("Veriler bir PostgreSQL sunucusunda; Tarvik yedeği oraya geri yüklenemez. Sunucunun yedeğini sunucuda pg_restore ile geri yükleyin."), QStringLiteral("The data is on a PostgreSQL server; a Tarvik backup cannot be restored into it. Restore the server's backup on the server with pg_restore.")},
        {u"backup.auto_server", QStringLiteral("Sunucudaki veriler için otomatik yedek alınmaz: sunucuyu pg_dump ile yedekleyin."), QStringLiteral("No automatic backup of data on a server: back the server up with pg_dump.")},
        {u"cli.server_backup", QStringLiteral("{} bir sunucu için yapılamaz: sunucuyu pg_dump ile yedekleyin, pg_restore ile geri yükleyin."), QStringLiteral("{} cannot be done for a server: back it up with pg_dump and restore it with pg_restore.")},
        {u"cli.server_and_database", QStringLiteral("--server ve --database birlikte verilemez."), QStringLiteral("--server and --database cannot be given together.")},
        {u"cli.help_server", QStringLiteral("Sunucu:\n  --server BAĞLANTI          komut, dosya yerine bu PostgreSQL sunucusunda çalışır\n                             (BAĞLANTI: \"host=... dbname=... user=...\"; şifre içeremez, parola dosyasından okunur).\n                             --backup ve --restore sunucu için yapılmaz: pg_dump / pg_restore kullanın.\n  tarvik --server BAĞLANTI   komutsuz: pencere bu çalıştırmada o sunucuyla açılır; seçim kaydedilmez."), QStringLiteral("Server:\n  --server CONNINFO          the command works on this PostgreSQL server instead of a file\n                             (CONNINFO: \"host=... dbname=... user=...\"; no password in it, the password file holds it).\n                             --backup and --restore are not done for a server: use pg_dump / pg_restore.\n  tarvik --server CONNINFO   without a command: the window opens on that server for this run; nothing is saved.")},
        {u"menu.data", QStringLiteral("&Veri"), QStringLiteral("&Data")},
        {u"msg.connection_lost", QStringLiteral("Sunucuyla bağlantı koptu; komut tamamlanamadı, yarım bir şey kaydedilmedi. Bir sonraki komut yeniden bağlanır."), QStringLiteral("The connection to the server was lost; the command did not finish and nothing was half-saved. The next command connects again.")},
        {u"msg.stock_outcome_unknown", QStringLiteral("Kayıt sırasında sunucuyla bağlantı koptu ve sunucuya yeniden ulaşılamadı: işlemin kaydedilip kaydedilmediği bilinmiyor. Yeniden kaydetmeden önce ürünün stok hareketlerine bakın (sağ tık → Stok Hareketleri)."), QStringLiteral("The connection to the server was lost while the booking was being saved, and the server cannot be reached again: whether it was saved is not known. Before booking it again, look at the product's movements (right-click → Stock Movements).")},
        {u"msg.unexpected_error", QStringLiteral("Beklenmedik bir hata oluştu."), QStringLiteral("An unexpected error occurred.")},
    };

    // The 14 column headings, left to right. A heading has no key, so its position is all that
    // identifies it: an entry inserted after "Barcode" would move "Quantity" from position 5 to 6
    // and shift the ones behind it as well. Whoever reorders, adds or removes a heading has to
    // check the code that relies on these positions. Both texts of a heading stay in one
    // initialiser, so the two languages move together.
    const Header header_rows[] = {
        {QStringLiteral("ID"), QStringLiteral("ID")},
        {QStringLiteral("Kategori"), QStringLiteral("Category")},
        {QStringLiteral("Ürün Adı"), QStringLiteral("Product Name")},
        {QStringLiteral("Ürün Kodu"), QStringLiteral("Product Code")},
        {QStringLiteral("Barkod"), QStringLiteral("Barcode")},
        {QStringLiteral("Stok Adedi"), QStringLiteral("Quantity")},
        {QStringLiteral("Fiyat"), QStringLiteral("Price")},
        {QStringLiteral("Garanti"), QStringLiteral("Warranty")},
        {QStringLiteral("Seri No"), QStringLiteral("Serial No")},
        {QStringLiteral("Tedarikçi"), QStringLiteral("Supplier")},
        {QStringLiteral("Proje"), QStringLiteral("Project")},
        {QStringLiteral("Zimmet/Müşteri"), QStringLiteral("Assignee/Customer")},
        {QStringLiteral("Fatura No"), QStringLiteral("Invoice No")},
        {QStringLiteral("Notlar"), QStringLiteral("Notes")},
    };
    // clang-format on

    keys.reserve(qsizetype(std::size(rows)));
    // The reference matters: `auto v` would reserve room in a copy and leave the real vectors as
    // they are. Reserving affects speed alone, since the vectors would also grow by themselves.
    // The size is exact, one string for each row, with the empty headers row counted in.
    for (auto &v : values)
        v.reserve(std::size(rows));
    // Makes room for the whole table up front, so that the hash is not rebuilt several times while
    // it fills. The count is taken from the array, so a new row needs no number changed here.
    index.reserve(qsizetype(std::size(rows)));
    // One pass turns the rows into the parallel lists. Each row adds exactly one entry to `keys`
    // and to both vectors, with no condition or early `continue` on the way, and that is what
    // makes one position valid for all three. A row skipped for just one of the lists would give
    // the keys behind it the text of a neighbour.
    for (const Row &row : rows) {
        // Taken before the append, so it is the position this row is about to get: 0 for
        // "menu.file", 1 for "menu.categories". Read after the append it would be one too high. A
        // signed type leaves room for -1 as the mark that text_position() uses.
        const int i = int(keys.size());
        // A QString copy of the key, for the list that keys() gives to callers. The index does not
        // use this copy but the view in the row.
        keys.append(row.key.toString());
        // Slots 0 and 1 are the numbers that language_index() returns. For the headers row both
        // pushes add an empty string; text_position() keeps lookups away from it, but it has to be
        // there to hold the place, or "side.select_product" behind it would be read one position
        // too far on.
        values[0].push_back(row.tr);
        values[1].push_back(row.en);
        // Has to come before the insert, since afterwards the key would be present in every case.
        // It stops builds that have assertions compiled in. In others a repeated key goes through:
        // insert() replaces the stored position, so lookups give the later row's text, while
        // keys() lists the key twice.
        Q_ASSERT_X(!index.contains(row.key), "TextTable", "duplicate key");
        // The hash stores the view and not the characters. That holds because the view refers to a
        // literal, which is still there when `rows` is destroyed at the end of the constructor.
        // The headers row is inserted like the others, which is why contains() finds it.
        index.insert(row.key, i);
        // Compares characters, not pointers. Noting the position during the pass, with no number
        // fixed in the code, means that rows can be added or removed above the headers row without
        // any other change.
        if (row.key == HEADERS_KEY)
            headers_index = i;
    }
    // A loop of its own, because headings have no key and no place in the index. One append per
    // language for each entry leaves both lists in the same order: headers[0][6] is "Fiyat" and
    // headers[1][6] is "Price".
    for (const Header &h : header_rows) {
        headers[0].append(h.tr);
        headers[1].append(h.en);
    }
}

// Gives access to the single Store and builds it on the first call, so a static object in another
// source file that asks for a text during start-up already gets a finished table. The language
// guarantees that a local static is initialised once even when several threads arrive together;
// the others wait until it is done. The Store is destroyed at program exit, so references from
// text() and headers() must not be used by code that runs after that.
Store &store()
{
    // The constructor, and whatever it calls, must keep away from store() and from the TextTable
    // lookups: entering this initialisation again while it is still running is undefined
    // behaviour.
    static Store s;
    return s;
}

} // namespace

// Strict lookup, meant for keys that are known to exist. A known key gives a reference to the text
// in this table's language. An unknown key, and "table.headers" too, ends the program in a build
// without QT_NO_DEBUG; in other builds the key itself comes back as the text, with no sign to the
// caller that the lookup failed. Where a key may well be missing, get() or contains() is the right
// choice. The reference lasts as long as the Store, so it can be kept without a copy.
const QString &TextTable::text(QStringView key) const
{
    // Not const, unlike in get(), because the last line may add to the set of missing keys. The
    // method can still be const, since the Store is not part of the TextTable object.
    Store &s = store();
    // One position serves both languages; the language comes in only when the text is read from
    // its slot.
    const int i = s.text_position(key);
    // The test has to come before the cast to std::size_t, in which -1 would turn into a huge
    // index. A position that passes it lies within both vectors, since they are as long as the
    // list the index was built from, so operator[] needs no further check.
    if (i >= 0)
        return s.values[language_index(language_)][std::size_t(i)];
#ifndef QT_NO_DEBUG
    // Stops a development run at the first mistyped key and puts the key into the message, so the
    // row to add or the spelling to correct can be read straight from the output. The temporary
    // string made from the key lives until the end of this statement, which is long enough for the
    // message to be formatted.
    qFatal("TextTable: no text for key \"%s\"", qUtf8Printable(key.toString()));
#endif
    // This is the path for builds with QT_NO_DEBUG: the program goes on and shows the key. The
    // reference has to come from the Store, because a QString made here would be gone as soon as
    // the function returned.
    return s.missing_key(key);
}

// Lenient lookup, for a key that may not exist, for example one put together at run time from a
// prefix such as "audit.action." and a name. A missing key is neither logged nor recorded, and it
// does not stop a debug build; the caller decides through `fallback` what is shown. The result is
// a value and not a reference as in text(), because a reference to a fallback created in the call
// itself would dangle afterwards.
QString TextTable::get(QStringView key, const QString &fallback) const
{
    // A const reference is enough here, for a lookup that misses leaves no trace in the Store.
    // That also means no lock is taken on either outcome.
    const Store &s = store();
    // Also -1 for "table.headers", so asking for that key gives the fallback and not the empty
    // string held in its row.
    const int i = s.text_position(key);
    // The fallback stands in for a missing key, not for an empty text: a row whose text was empty
    // would come back empty. In English, "role.admin" gives "Administrator" whatever the fallback
    // is, while "role.owner", which has no row, gives the fallback. Returning a QString by value
    // is cheap, as the copy shares its characters with the original.
    return i >= 0 ? s.values[language_index(language_)][std::size_t(i)] : fallback;
}

// Looks at the key alone, so the answer is the same for both languages. It is also true for
// "table.headers", which text() refuses; for that key a true answer does not mean that there is a
// text to fetch.
bool TextTable::contains(QStringView key) const
{
    // Asks the index directly and not text_position(), which would report the headers row as
    // absent.
    return store().index.contains(key);
}

// The column headings in this table's language, in the order of `header_rows`. The reference goes
// to the Store's own list, so a call copies nothing. A caller that wants to change the list has to
// take a copy first, which then separates from the Store's data at its first change.
const QStringList &TextTable::headers() const
{
    // No range check is needed: language_index() gives 0 or 1, and both lists are complete before
    // store() returns for the first time.
    return store().headers[language_index(language_)];
}

// The keys in table order, from "menu.file" to "msg.unexpected_error", the same list for both
// languages. "table.headers" is among them, so code that walks the list and calls text() for each
// key has to leave that one out, or a build without QT_NO_DEBUG ends there. get() with a fallback
// copes with the full list.
QStringList TextTable::keys() const
{
    // Returned by value, but a QStringList shares its data until one side changes it. The caller
    // may sort or filter the result without touching the Store.
    return store().keys;
}

// Looks up the pattern with text() and puts `args` in place of its "{}" marks, in order:
// "status.total" with "12" gives "Total Products: 12" in English and "Toplam Ürün: 12" in Turkish.
// The strict rules of text() apply to the key. Where a missing key does not end the program, the
// pattern is the key itself; unless it holds a mark, the arguments drop out and the key appears
// alone. Arguments arrive as finished strings, so numbers and dates have to be written in the
// wanted form beforehand.
QString TextTable::format(QStringView key, const QStringList &args) const
{
    // The pattern is passed on by reference and stays unchanged in the Store, ready for the next
    // call; fill_placeholders() builds a new string for the result.
    return fill_placeholders(text(key), args);
}

// The language in the two-letter form that table_for_language() reads. Passing the result to that
// function selects the same code again, so a change to the spelling here has to be made there as
// well.
QString TextTable::code() const
{
    // Like language_index(), this treats whatever is not Turkish as English. The letters are upper
    // case because table_for_language() compares in upper case, and because callers of
    // saved_language_code() get this form.
    return language_ == Language::Turkish ? QStringLiteral("TR") : QStringLiteral("EN");
}

// Picks a table for a code that may come from stored settings and so may be empty or unknown;
// there is no failure result. An empty code counts as no choice made and gives TR, as does "TR" in
// any mix of upper and lower case. Everything else gives EN, even longer forms: "tr_TR" becomes
// "TR_TR", which does not equal "TR". Spaces are not trimmed, so " TR" gives EN too. A caller that
// has a full locale name must shorten it first.
const TextTable &table_for_language(const QString &code)
{
    // QString::toUpper() follows fixed Unicode rules and not the system's language, so "tr"
    // becomes "TR" on a Turkish system just as elsewhere. The argument itself is left unchanged.
    const QString upper = code.toUpper();
    // The whole code has to match, not just its beginning. A null string counts as empty here as
    // well, and that is what a setting that was never stored turns into.
    return upper.isEmpty() || upper == u"TR" ? TR : EN;
}

// Reads the saved language and reduces it to "TR" or "EN", so callers need not deal with other
// spellings. With nothing stored, value() gives an invalid QVariant, whose string is empty, and
// the result is "TR". A stored "en" gives "EN", and so does a stored "de", since unknown codes
// count as English. The setting is read again on each call, and the normalised form is not written
// back.
QString saved_language_code()
{
    // The two names decide where QSettings looks: in the registry on Windows, in a file under the
    // user's configuration folder on Linux. Whatever stores the choice has to use the same pair
    // and the key "language"; otherwise nothing is found here and the language falls back to
    // Turkish. Renaming one of them later would lose the choices users have already saved.
    const QSettings settings(QStringLiteral("Zelvoran"), QStringLiteral("Tarvik"));
    // Going to a table and back is what normalises the value: table_for_language() settles empty,
    // lower-case and unknown codes, and code() writes the outcome in one form. With the rules kept
    // in that one function, the code returned here and the table chosen for it cannot disagree.
    return table_for_language(settings.value(QStringLiteral("language")).toString()).code();
}

// The table for the saved choice. A changed setting takes effect at the next call, but a reference
// obtained earlier still belongs to the old language, so whoever keeps one has to ask again after
// a change. The code passed on is already "TR" or "EN", so the unknown-code rule has done its work
// by then.
const TextTable &saved_language_table() { return table_for_language(saved_language_code()); }

// Replaces the "{}" marks in `pattern` with the strings of `args`, left to right, in one pass. The
// search runs over the pattern and never over text already put in, so an argument that itself
// contains "{}", such as a product name, comes out unchanged: "{} — {}" with "a{}" and "b" gives
// "a{} — b". Replacing mark by mark in the growing result would put "b" inside the first argument.
// Surplus arguments are ignored, and marks without an argument stay in the result. Neither case is
// reported, so the caller has to match the counts.
QString fill_placeholders(const QString &pattern, const QStringList &args)
{
    // Just this exact pair of characters counts; "{0}" and "{ }" are ordinary text and pass
    // through. There is no escape for the mark: a literal "{}" in the middle of a filled pattern
    // has to be handed in as an argument.
    static constexpr QStringView PLACEHOLDER = u"{}";
    QString out;
    // An estimate that spares repeated growth: the pattern's length plus 16 characters for each
    // argument. For "Copying: {} of {} rows" and two arguments that is 22 + 32 = 54, while the
    // result with "40" and "200" takes 23. With longer arguments the string grows as usual, so the
    // number has no effect on the result.
    out.reserve(pattern.size() + 16 * args.size());
    // Start of the part of the pattern that has not been copied yet. It is either 0 or the place
    // just behind a replaced mark, so it never passes pattern.size(), which the sliced() calls
    // below require.
    qsizetype from = 0;
    // The arguments drive the loop, not the marks. With an empty list the body does not run, and
    // the whole pattern goes through as the tail.
    for (const QString &arg : args) {
        // Searching from `from` is what leads to the next mark; since the pattern is not altered,
        // a search from the start would find the first mark again each time. When `from` has
        // reached the end of the pattern, the search simply finds nothing and gives -1.
        const qsizetype at = pattern.indexOf(PLACEHOLDER, from);
        // There are more arguments than marks: this one and those behind it have no place and are
        // dropped. A mark forgotten in one language's text therefore shows as a missing value in
        // that language alone, while the other still looks right.
        if (at < 0)
            break;
        // The plain text between the previous mark and this one, taken as a view so that no
        // temporary string is made. `at` is never less than `from`, so the length is 0 or more. It
        // is 0 when a mark opens the pattern or directly follows another, and then nothing is
        // appended.
        out += QStringView(pattern).sliced(from, at - from);
        // The argument goes in exactly as given, with no escaping. Some patterns hold tags, such
        // as "pwchange.intro" with its <b>{}</b>; for a result shown as rich text the caller has
        // to convert characters like < in the argument beforehand.
        out += arg;
        // Steps over the two characters of the mark. In "Copying: {} of {} rows" with "40" and
        // "200" the first mark is at 9, so `from` becomes 11; the second is at 15, so `from`
        // becomes 17. That leaves " rows" for the tail, and the result is "Copying: 40 of 200
        // rows".
        from = at + PLACEHOLDER.size();
    }
    // The rest of the pattern behind the last replaced mark. It stands outside the loop so that it
    // is added in every case, with no arguments, too few or too many. With too few, the unfilled
    // marks are part of this rest: "{} of {}" with just "3" gives "3 of {}". When the pattern ends
    // in a replaced mark, `from` equals its size and the slice is empty, which sliced() allows.
    out += QStringView(pattern).sliced(from);
    return out;
}

} // namespace tarvik
