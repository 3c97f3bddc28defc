#pragma once

#include <QString>

namespace tarvik {

class TextTable;

// Qt's own texts (standard buttons, Qt's file and input dialogs) in the interface
// language: Turkish installs Qt's Turkish catalogue, English removes it so Qt falls back
// to its built-in English. The one translator belongs to the application object.
class QtTranslation {
public:
    // Returns false when Turkish was asked for but the catalogue could not be loaded (the
    // texts then stay English) or when there is no application object.
    static bool apply(const TextTable &table);

    // Whether Qt's Turkish catalogue is installed now.
    static bool installed();

    // The catalogue read for Turkish: the copy shipped beside the resources
    // ("translations/qtbase_tr.qm"), else Qt's own translations folder; empty when
    // neither holds it.
    static QString catalogue_path();
};

} // namespace tarvik
