#pragma once

// Lookups in the main window shared by the window tests.

#include "conftree.h"

#include <QAction>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QTreeWidgetItemIterator>

// A menu item of the window's menu bar by its text; null when there is none.
inline QAction *menuItem(const QMainWindow *window, const QString &text)
{
    for (QAction *menu : window->menuBar()->actions())
        for (QAction *a : menu->menu()->actions())
            if (a->text() == text)
                return a;
    return nullptr;
}

// The first item of the tree that shows the variable.
inline QTreeWidgetItem *firstItemOf(ConfTree *tree, const QString &var)
{
    const int id = tree->format->varId(var);
    for (QTreeWidgetItemIterator it(tree); *it; ++it)
        if ((*it)->type() == QMyTreeWidgetItem::VarTypeBase + id)
            return *it;
    return nullptr;
}
