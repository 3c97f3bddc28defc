#pragma once

// What each role may do: the one place where role names meet rights. The windows ask
// `role_may(role, Permission::...)` instead of comparing role names themselves.

#include <QStringView>

namespace tarvik {

enum class Permission {
    EditProducts,    // add, change and copy products; import them
    BookStock,       // stock in and out, counter mode
    AddCategories,
    DeleteProducts,
    ManageCategories, // rename, delete, move all products of one into another
    ManageUsers,
    ManageStore,     // the data check, the audit log, backups, the move to a server
};

// The admin may do everything; an editor keeps the catalogue and the stock; a viewer (and
// a role this program does not know) only looks.
inline bool role_may(QStringView role, Permission permission)
{
    if (role == u"admin")
        return true;
    if (role == u"editor")
        return permission == Permission::EditProducts || permission == Permission::BookStock
               || permission == Permission::AddCategories;
    return false;
}

} // namespace tarvik
