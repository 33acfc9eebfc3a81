#include "app/desktop_setup.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>

using namespace Qt::StringLiterals;

namespace desktop {

namespace {
const QString kTranslatorName = u"qtbase_de"_s;
} // namespace

bool installGermanQtTexts()
{
    QCoreApplication *app = QCoreApplication::instance();
    if (!app)
        return false;
    // Installed once per application: a second translator of the same catalogue would only cost lookups.
    if (app->findChild<QTranslator *>(kTranslatorName, Qt::FindDirectChildrenOnly))
        return true;
    auto *translator = new QTranslator(app);
    translator->setObjectName(kTranslatorName);
    if (!translator->load(QLocale(QLocale::German, QLocale::Germany), u"qtbase"_s, u"_"_s,
                          QLibraryInfo::path(QLibraryInfo::TranslationsPath))
        || !QCoreApplication::installTranslator(translator)) {
        delete translator;
        return false;
    }
    return true;
}

QIcon programIcon()
{
    // The build puts one folder per size ("16x16", ...) under :/icons.
    QIcon icon;
    const QDir sizes(u":/icons"_s);
    for (const QString &size : sizes.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        const QString file = sizes.filePath(size + u"/de.morvex.Connector.png"_s);
        if (QFileInfo::exists(file))
            icon.addFile(file);
    }
    return icon;
}

void setProgramIcon()
{
    const QIcon icon = programIcon();
    if (!icon.isNull())
        QApplication::setWindowIcon(icon);
}

} // namespace desktop
