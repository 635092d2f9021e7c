// Prints the service-menu actions that KDE's file library offers for a
// selection, as Dolphin builds its context menu: KFileItemActions over the
// local files and folders named on the command line, one selection.
// One line per action, its text without accelerator marks; an action in a
// submenu comes after its submenu's text and " > ".
//
// Usage: kio_menu_probe PATH...
// Run with QT_QPA_PLATFORM=offscreen where there is no display.
#include <KFileItem>
#include <KFileItemActions>
#include <KFileItemListProperties>
#include <QApplication>
#include <QFile>
#include <QFileInfo>
#include <QMenu>
#include <QTextStream>
#include <QUrl>

namespace {

void print_actions(QTextStream &out, const QMenu &menu, const QString &prefix) {
  for (const QAction *action : menu.actions()) {
    if (action->isSeparator()) continue;
    QString text = action->text();
    text.remove(QLatin1Char('&'));
    if (action->menu() != nullptr) {
      print_actions(out, *action->menu(), prefix + text + QStringLiteral(" > "));
    } else {
      out << prefix << text << '\n';
    }
  }
}

}  // namespace

int main(int argc, char **argv) {
  QApplication app(argc, argv);
  if (argc < 2) {
    QTextStream(stderr) << "usage: kio_menu_probe PATH...\n";
    return 2;
  }
  KFileItemList items;
  for (int i = 1; i < argc; ++i) {
    const QString path = QFile::decodeName(argv[i]);
    if (!QFileInfo::exists(path)) {
      QTextStream(stderr) << "kio_menu_probe: no such file: " << path << '\n';
      return 2;
    }
    items << KFileItem(QUrl::fromLocalFile(path));
  }
  KFileItemActions actions;
  actions.setItemListProperties(KFileItemListProperties(items));
  QMenu menu;
  actions.addActionsTo(&menu, KFileItemActions::MenuActionSource::Services);
  QTextStream out(stdout);
  print_actions(out, menu, QString());
  return 0;
}
