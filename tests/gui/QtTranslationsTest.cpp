#include "gui/QtTranslations.h"

#include <QDialogButtonBox>
#include <QMessageBox>
#include <QPushButton>
#include <QtTest>

using namespace torvex;

// Qt's own dialogs follow the user's locale once its translations are loaded:
// the buttons of a message box and a button box read in Japanese.
class QtTranslationsTest : public QObject {
    Q_OBJECT

private slots:
    void standardButtonsSpeakJapaneseUnderAJapaneseLocale()
    {
        const QLocale japanese(QLocale::Japanese, QLocale::Japan);
        QLocale::setDefault(japanese);
        QVERIFY2(LoadQtTranslations(*QCoreApplication::instance(), japanese),
                 "qtbase_ja.qm not found (scripts/setup installs qt6-translations-l10n)");

        QMessageBox box(QMessageBox::Question, QStringLiteral("torvex"), QStringLiteral("?"),
                        QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel);
        QVERIFY(box.button(QMessageBox::Yes)->text().contains(QStringLiteral("はい")));
        QVERIFY(box.button(QMessageBox::No)->text().contains(QStringLiteral("いいえ")));
        QVERIFY(box.button(QMessageBox::Cancel)->text().contains(QStringLiteral("キャンセル")));

        QDialogButtonBox buttons(QDialogButtonBox::Open);
        QVERIFY(!buttons.button(QDialogButtonBox::Open)->text().contains(QStringLiteral("Open")));
    }
};

QTEST_MAIN(QtTranslationsTest)
#include "QtTranslationsTest.moc"
