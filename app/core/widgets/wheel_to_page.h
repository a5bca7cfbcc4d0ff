#pragma once

class QWidget;

namespace marrowvane {

// Leaves the mouse wheel over a value-holding field (a drop-down, an editable combo)
// to the page around it: the wheel scrolls the page and never changes the field's
// value, with or without the focus. Only a deliberate choice from the list, or the
// keyboard, does that. The field no longer takes the focus from the wheel either.
// GUI thread only; the filter goes with the field.
void leaveWheelToPage(QWidget* field);

}  // namespace marrowvane
