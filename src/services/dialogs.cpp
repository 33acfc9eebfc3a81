#include "services/dialogs.h"

#include "base/shutdown.h"
#include "services/serial_port_dialog.h"
#include "services/serial_settings.h"

#include <QApplication>
#include <QDesktopServices>
#include <QFileDialog>
#include <QMessageBox>
#include <QPointer>
#include <QTimer>

#include <array>

using namespace Qt::StringLiterals;

namespace dialogs {

namespace {
Handler &handler()
{
    static Handler h;
    return h;
}

// Messages that came while a box was open, or were posted: per kind the first one and how many more.
struct Waiting
{
    QString text;
    Placement placement = Placement::OverWindow;
    int more = 0;
    bool present = false;
};

struct Boxes
{
    int open = 0;
    std::array<Waiting, 2> waiting; // Information, Error
};

Boxes &boxes()
{
    static Boxes b;
    return b;
}

Waiting &waitingOf(Kind kind)
{
    return boxes().waiting[kind == Kind::Error ? 1 : 0];
}

void schedule();

// Counts an open box for as long as it lives; what came meanwhile is shown after it.
class OpenBox
{
public:
    OpenBox() { ++boxes().open; }
    ~OpenBox()
    {
        --boxes().open;
        schedule();
    }
    Q_DISABLE_COPY_MOVE(OpenBox)
};

void keep(Kind kind, const QString &text, Placement placement)
{
    Waiting &w = waitingOf(kind);
    if (w.present) {
        ++w.more;
        return;
    }
    w = {text, placement, 0, true};
}

void exec(Kind kind, const QString &text, Placement placement)
{
    const OpenBox counted;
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

// Shows the next waiting message, errors first, with the count of those that came with it.
void showWaiting()
{
    // The open box schedules again when it closes; a closing program shows nothing more.
    if (boxes().open > 0 || Shutdown::requested())
        return;
    for (Kind kind : {Kind::Error, Kind::Information}) {
        Waiting &w = waitingOf(kind);
        if (!w.present)
            continue;
        const Waiting shown = std::exchange(w, Waiting{});
        QString text = shown.text;
        if (shown.more > 0)
            text += u"\r\n\r\nund "_s + QString::number(shown.more)
                + (kind == Kind::Error ? u" weitere Fehler"_s : u" weitere Meldungen"_s);
        exec(kind, text, shown.placement);
        return;
    }
}

// Shows the waiting messages from the event loop; one for the program's life, owned by the application.
QTimer *showTimer()
{
    static QPointer<QTimer> timer;
    if (!timer && QCoreApplication::instance()) {
        timer = new QTimer(QCoreApplication::instance());
        timer->setSingleShot(true);
        timer->setInterval(0);
        QObject::connect(timer, &QTimer::timeout, &showWaiting);
    }
    return timer;
}

void schedule()
{
    const Boxes &b = boxes();
    if (b.open > 0 || (!b.waiting[0].present && !b.waiting[1].present))
        return;
    QTimer *timer = showTimer();
    if (timer && !timer->isActive())
        timer->start();
}

void show(Kind kind, const QString &text, Placement placement = Placement::OverWindow)
{
    if (boxes().open > 0) {
        keep(kind, text, placement);
        return;
    }
    exec(kind, text, placement);
}

void post(Kind kind, const QString &text, Placement placement = Placement::OverWindow)
{
    keep(kind, text, placement);
    schedule();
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

void postMessage(const QString &text, Placement placement)
{
    post(Kind::Information, text, placement);
}

void postError(const QString &text)
{
    post(Kind::Error, text);
}

bool boxOpen()
{
    return boxes().open > 0;
}

bool askQuestion(const QString &text)
{
    const OpenBox counted;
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
    const OpenBox counted;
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
    // A test starts without messages left over from the one before.
    boxes().waiting = {};
}

} // namespace dialogs
