#pragma once

#include <QString>

class QLabel;
class QWidget;

// Names for screen readers and other assistive technology: an input is called by the caption a sighted user reads
// beside it.
namespace accessibility {

// The name a caption gives its input: its text without the mnemonic '&' and without the closing ':'.
QString nameOfCaption(const QString &caption);

// Names the input that `caption` is the buddy label of after the caption as it reads now; for a caption whose text
// the program changes.
void nameAfterCaption(const QLabel *caption);

// Every input of `form` that a label captions (its buddy) and that its form gave no name of its own is named after
// the caption, and every page of a tab widget in `form` after its tab. Called after setupUi.
void nameAfterCaptions(QWidget *form);

} // namespace accessibility
