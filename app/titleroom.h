#pragma once

#include <QObject>

class QEvent;
class QWidget;

// Keeps the application's dialogs wide enough to show their whole title
// beside the window frame's icon and buttons. A short prompt under a long
// (translated) title would otherwise leave a dialog narrower than its title,
// and the frame cuts it. Installed on the application, it reaches the
// toolkit's message boxes and input dialogs as well as our own forms: each
// dialog is given its room once, when it is polished before it is first shown.
class TitleRoom : public QObject
{
public:
    explicit TitleRoom(QObject *parent = nullptr);

    // The width a window needs to show its title in the frame.
    static int neededWidth(const QWidget *window);
    // Makes the window at least neededWidth() wide, through its layout where
    // it has one, so that the layout keeps that width from then on.
    static void makeRoom(QWidget *window);

    bool eventFilter(QObject *watched, QEvent *event) override;
};
