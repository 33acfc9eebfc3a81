#pragma once

#include <QString>
#include <QStringList>

// The document folders the "Dokumentablage" list offers, by item index.
QStringList documentFolderItems();
// The folder (relative to the program folder) of an item; empty for no item: the program folder.
QString documentFolderForItem(int index);
