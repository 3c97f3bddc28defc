#pragma once

// Carries out an import plan against the store: one transaction, all or nothing. A new
// product's quantity is its opening movement. An existing product's stock stays as it
// is unless update_quantities asks otherwise; then a quantity that differs from the
// file is booked as an import movement, never written directly.
// Categories the file names are created as needed. One audit row sums it up.
//
// Runs on the thread that owns `db`; a worker opens a Database of its own for it.

#include "base/errors.h"
#include "exchange/import_plan.h"

#include <QString>

#include <functional>

namespace tarvik {

class Database;

struct ImportResult {
    qsizetype added = 0, updated = 0, skipped = 0, problems = 0;
    qsizetype movements = 0;       // quantities changed on existing products
    qsizetype quantities_kept = 0; // existing products whose stock differed from the file and stayed

    bool operator==(const ImportResult &) const = default;
};

// Told how many rows of the plan are done so far; gives false to stop the import.
using ImportProgress = std::function<bool(qsizetype rows_done)>;

struct ImportRunOptions {
    QString username;  // who imports: the movements and the audit row name them
    QString file_name; // for the audit row
    bool update_existing = true;
    // Set existing products' stock to the file's quantity (with an import movement);
    // by default their stock stays as it is and only their details are updated.
    bool update_quantities = false;
    qsizetype progress_every = 500;
};

// Writes the rows the plan adds or updates (rows with a problem are left out). Whether a
// code exists is looked at again inside the transaction, so a product added or removed
// since the plan was made is handled as it now is. Throws tarvik::Error (nothing
// changed) when a write fails, ImportCancelled when `progress` says stop.
ImportResult run_import(Database &db, const ImportPlan &plan, const ImportRunOptions &options,
                        const ImportProgress &progress = {});
// The same with a plan to be used up: each row is let go once written, so that a large
// import needs less memory at its peak.
ImportResult run_import(Database &db, ImportPlan &&plan, const ImportRunOptions &options,
                        const ImportProgress &progress = {});

} // namespace tarvik
