#include "titleroom.h"

#include <QApplication>
#include <QBoxLayout>
#include <QDialog>
#include <QEvent>
#include <QFontMetrics>
#include <QGridLayout>
#include <QSpacerItem>

namespace {

// What the frame takes beside the title: an icon and up to three buttons on
// the common desktops, with their padding.
constexpr int FrameAllowance = 120;

const char RoomMadeProperty[] = "korvanaTitleRoom";

} // namespace

TitleRoom::TitleRoom(QObject *parent) : QObject(parent)
{
}

int TitleRoom::neededWidth(const QWidget *window)
{
    // The font the toolkit's message boxes measure their titles with; title
    // bars often show it bold.
    QFont font = QApplication::font("QMdiSubWindowTitleBar");
    font.setBold(true);
    return QFontMetrics(font).horizontalAdvance(window->windowTitle()) + FrameAllowance;
}

void TitleRoom::makeRoom(QWidget *window)
{
    if (window->property(RoomMadeProperty).toBool() || window->windowTitle().isEmpty())
        return;
    window->setProperty(RoomMadeProperty, true);
    const int width = neededWidth(window);
    QLayout *layout = window->layout();
    if (!layout) {
        window->setMinimumWidth(qMax(window->minimumWidth(), width));
        return;
    }
    // A strut of no height across the whole layout: the layout's own size
    // rules (which may override a minimum width set on the window) keep it.
    const QMargins margins = layout->contentsMargins();
    auto *strut = new QSpacerItem(width - margins.left() - margins.right(), 0, QSizePolicy::Fixed,
                                  QSizePolicy::Minimum);
    auto *box = qobject_cast<QBoxLayout *>(layout);
    if (auto *grid = qobject_cast<QGridLayout *>(layout))
        grid->addItem(strut, grid->rowCount(), 0, 1, grid->columnCount());
    else if (box && (box->direction() == QBoxLayout::TopToBottom || box->direction() == QBoxLayout::BottomToTop))
        box->addItem(strut);
    else
        delete strut; // no such layout among our dialogs
}

bool TitleRoom::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::Polish) {
        auto *dialog = qobject_cast<QDialog *>(watched);
        if (dialog && dialog->isWindow())
            makeRoom(dialog);
    }
    return QObject::eventFilter(watched, event);
}
