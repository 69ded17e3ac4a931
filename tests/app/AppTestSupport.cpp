/*
 * Reads the visible text of a named child of the test's window, from a label, a button or a
 * plain-text edit, and records a test failure when none applies.
 */
#include "tests/app/AppTestSupport.h"

#include <QAbstractButton>
#include <QLabel>
#include <QTextEdit>

QString AppTest::text(const char *name) const
{
    QObject *o = window->findChild<QObject *>(QString::fromLatin1(name));
    EXPECT_NE(o, nullptr) << name;
    if (auto *label = qobject_cast<QLabel *>(o))
        return label->text();
    if (auto *button = qobject_cast<QAbstractButton *>(o))
        return button->text();
    if (auto *edit = qobject_cast<QTextEdit *>(o))
        return edit->toPlainText();
    ADD_FAILURE() << name << " has no text";
    return {};
}
