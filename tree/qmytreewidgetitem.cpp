#include "qmytreewidgetitem.h"

// The expressions go with the unique_ptr members; the base class deletes the children.
QMyTreeWidgetItem::~QMyTreeWidgetItem() = default;
