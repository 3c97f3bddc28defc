#pragma once

// Fills a store with a plausible catalogue: Turkish category and product names,
// suppliers, prices in four currencies, barcodes with valid check digits (some products
// without one), a few low-stock items. The same options always give the same catalogue.
// Used by the benchmarks and to make demonstration data.

#include <QString>

#include <cstdint>

namespace tarvik {
class Database;

struct CatalogueOptions {
    int products = 1000;
    int categories = 18;
    std::uint32_t seed = 20240611;
    // Stock bookings per product, made through update_stock after the products are in.
    int movements_per_product = 0;
    // Product codes and barcodes start after this number, so that a second catalogue can
    // go into a file that already holds one.
    int first_number = 1;
};

struct CatalogueSummary {
    int categories_added = 0;
    int products_added = 0;
    int movements_added = 0;
};

// Adds the catalogue through the store's own operations. Categories that exist already
// are reused by name; a product the store refuses (a code already taken) is skipped.
CatalogueSummary generate_catalogue(Database &db, const CatalogueOptions &options);

// A database file in the temporary folder holding a catalogue of `products` products
// (24 categories), made on first use and kept for later benchmark runs.
QString cached_catalogue_file(int products);

} // namespace tarvik
