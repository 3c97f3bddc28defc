// Makes a database file filled with a demonstration catalogue.
//
//   make_demo_db FILE [--products N] [--categories N] [--movements N] [--seed N]
//
// FILE is created when missing (with the full schema and the first administrator, as
// on a first start); an existing file gets the catalogue added.

#include "bench/catalogue_generator.h"
#include "store/database.h"

#include <QCommandLineParser>
#include <QCoreApplication>

#include <cstdio>

using namespace tarvik;

// Turns the command line into CatalogueOptions, opens the database file named by the one
// positional argument, lets generate_catalogue() fill it and prints the counts it returns. Parsing
// comes first, so a wrong call ends before any database is opened. The exit code is 0 on success,
// 1 when an exception is caught and 2 when the number of file arguments is not one.
int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Fills a Tarvik database with demonstration data."));
    parser.addHelpOption();
    parser.addPositionalArgument(QStringLiteral("file"), QStringLiteral("the database file"));
    const QCommandLineOption products(QStringLiteral("products"), QStringLiteral("number of products"),
                                      QStringLiteral("n"), QStringLiteral("250"));
    const QCommandLineOption categories(QStringLiteral("categories"), QStringLiteral("number of categories"),
                                        QStringLiteral("n"), QStringLiteral("12"));
    const QCommandLineOption movements(QStringLiteral("movements"), QStringLiteral("stock bookings per product"),
                                       QStringLiteral("n"), QStringLiteral("3"));
    const QCommandLineOption seed(QStringLiteral("seed"), QStringLiteral("random seed"), QStringLiteral("n"),
                                  QStringLiteral("20240611"));
    const QCommandLineOption first(QStringLiteral("first-number"),
                                   QStringLiteral("first product number (to add to a file that has a catalogue)"),
                                   QStringLiteral("n"), QStringLiteral("1"));
    parser.addOptions({products, categories, movements, seed, first});
    // Ends the process itself on --help or an unknown option, so the code below sees only options
    // declared above.
    parser.process(app);
    // showHelp() does not return, which is why constFirst() below can count on exactly one
    // argument.
    if (parser.positionalArguments().size() != 1)
        parser.showHelp(2);

    CatalogueOptions options;
    // An option left out gives its default string, so "250" goes through the same toInt() as a
    // typed number.
    options.products = parser.value(products).toInt();
    options.categories = parser.value(categories).toInt();
    options.movements_per_product = parser.value(movements).toInt();
    options.seed = parser.value(seed).toUInt();
    options.first_number = parser.value(first).toInt();

    try {
        // Opened inside the try block so that a std::exception thrown while opening is reported
        // like one from the generator.
        Database db(parser.positionalArguments().constFirst());
        const CatalogueSummary made = generate_catalogue(db, options);
        std::printf("%s: %d categories, %d products, %d stock movements added\n",
                    qPrintable(db.db_file()), made.categories_added, made.products_added, made.movements_added);
        return 0;
    } catch (const std::exception &e) {
        std::fprintf(stderr, "make_demo_db: %s\n", e.what());
        return 1;
    }
}
