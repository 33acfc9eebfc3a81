// The floor of the start-up figure: a minimal Qt Widgets program, a QMainWindow holding a QTabWidget, from the start
// of its process to its first paint (see first_paint.h). Linked against Qt only.
#include "first_paint.h"

#include <QApplication>
#include <QMainWindow>
#include <QTabWidget>
#include <QTest>

using namespace Qt::StringLiterals;

int main(int argc, char **argv)
{
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QMainWindow window;
    auto *tabs = new QTabWidget;
    tabs->addTab(new QWidget, u"Drucker"_s);
    window.setCentralWidget(tabs);
    FirstPaint paint("minimal");
    window.installEventFilter(&paint);
    window.show();
    QTest::qWait(10000);
    std::fprintf(stderr, "bench_minimal_window: no paint within 10 s\n");
    return 1;
}
