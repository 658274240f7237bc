#pragma once
#include <QLocale>

class QCoreApplication;

namespace torvex {

// Installs Qt's own translations (qtbase_*.qm: the standard buttons, file and
// folder pickers, the calendar) for the locale, from Qt's translations
// folder. Our own texts are Japanese already; Qt's would otherwise stay
// English. False when no translation for the locale is found.
bool LoadQtTranslations(QCoreApplication& app, const QLocale& locale);

}  // namespace torvex
