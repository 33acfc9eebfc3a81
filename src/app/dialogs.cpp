#include "app/dialogs.h"

#include "app/serial_port_dialog.h"
#include "scanning/serial_settings.h"

#include <QApplication>
#include <QDesktopServices>
#include <QFileDialog>
#include <QMessageBox>

namespace dialogs {

namespace {
Handler &handler()
{
    static Handler h;
    return h;
}

void show(Kind kind, const QString &text, Placement placement = Placement::OverWindow)
{
    if (handler().message) {
        handler().message(kind, text);
        return;
    }
    // A box without a parent is placed in the middle of the screen.
    QWidget *parent = placement == Placement::OverWindow ? QApplication::activeWindow() : nullptr;
    if (kind == Kind::Error)
        QMessageBox::critical(parent, QApplication::applicationDisplayName(), text);
    else
        QMessageBox::information(parent, QApplication::applicationDisplayName(), text);
}
} // namespace

void showMessage(const QString &text, Placement placement)
{
    show(Kind::Information, text, placement);
}

void showError(const QString &text)
{
    show(Kind::Error, text);
}

bool askQuestion(const QString &text)
{
    if (handler().question)
        return handler().question(text);
    if (handler().message) {
        handler().message(Kind::Question, text);
        return false;
    }
    return QMessageBox::question(QApplication::activeWindow(), QApplication::applicationDisplayName(), text,
                                 QMessageBox::Yes | QMessageBox::No, QMessageBox::No)
        == QMessageBox::Yes;
}

QString chooseFolder(const QString &title, const QString &acceptText)
{
    if (handler().folder)
        return handler().folder(title);
    if (handler().message) {
        handler().message(Kind::Question, title);
        return {};
    }
    QFileDialog picker(QApplication::activeWindow(), title);
    picker.setFileMode(QFileDialog::Directory);
    picker.setOption(QFileDialog::ShowDirsOnly);
    picker.setLabelText(QFileDialog::Accept, acceptText);
    if (picker.exec() != QDialog::Accepted || picker.selectedFiles().isEmpty())
        return {};
    return picker.selectedFiles().constFirst();
}

void openExternal(const QUrl &url)
{
    if (handler().openExternal) {
        handler().openExternal(url);
        return;
    }
    QDesktopServices::openUrl(url);
}

bool setUpSerialPort(SerialSettings &settings, const QStringList &portNames)
{
    if (handler().serialPortSetup)
        return handler().serialPortSetup(settings);
    if (handler().message)
        return false;
    SerialPortDialog dialog(settings, portNames, QApplication::activeWindow());
    if (dialog.exec() != QDialog::Accepted)
        return false;
    settings = dialog.settings();
    return true;
}

void setHandlerForTests(Handler h)
{
    handler() = std::move(h);
}

} // namespace dialogs
