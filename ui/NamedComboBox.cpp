#include "NamedComboBox.h"

#include <QAbstractItemView>
#include <QAccessibleWidget>
#include <QComboBox>
#include <QLineEdit>

namespace {

// What Qt's own interface offers of an editable combo box (its list and its
// text field as children, the value, opening the list), with the name of a
// control.
class EditableComboBoxAccessible : public QAccessibleWidget {
public:
    explicit EditableComboBoxAccessible(QComboBox* combo)
        : QAccessibleWidget(combo, QAccessible::ComboBox)
    {
    }

    QString text(QAccessible::Text t) const override
    {
        if (t == QAccessible::Value)
            return combo()->lineEdit()->text();
        return QAccessibleWidget::text(t);  // the name: the accessible name, else the label's text
    }

    int childCount() const override { return 2; }
    QAccessibleInterface* child(int index) const override
    {
        switch (index) {
        case 0:
            return QAccessible::queryAccessibleInterface(combo()->view());
        case 1:
            return QAccessible::queryAccessibleInterface(combo()->lineEdit());
        default:
            return nullptr;
        }
    }
    int indexOfChild(const QAccessibleInterface* child) const override
    {
        if (!child)
            return -1;
        if (child->object() == combo()->view())
            return 0;
        if (child->object() == combo()->lineEdit())
            return 1;
        return -1;
    }

    QAccessible::State state() const override
    {
        QAccessible::State s = QAccessibleWidget::state();
        s.expandable = true;
        s.expanded = combo()->view()->isVisible();
        s.editable = true;
        return s;
    }

    QStringList actionNames() const override
    {
        return QStringList{showMenuAction(), pressAction()} + QAccessibleWidget::actionNames();
    }
    void doAction(const QString& action) override
    {
        if (action == showMenuAction() || action == pressAction()) {
            if (combo()->view()->isVisible())
                combo()->hidePopup();
            else
                combo()->showPopup();
            return;
        }
        QAccessibleWidget::doAction(action);
    }

private:
    QComboBox* combo() const { return static_cast<QComboBox*>(widget()); }
};

QAccessibleInterface* editableComboBoxFactory(const QString& className, QObject* object)
{
    if (className != QLatin1String("QComboBox"))
        return nullptr;
    auto* combo = qobject_cast<QComboBox*>(object);
    return combo && combo->isEditable() ? new EditableComboBoxAccessible(combo) : nullptr;
}

}  // namespace

void nameEditableComboBoxesByTheirLabels()
{
    static const bool installed = [] {
        QAccessible::installFactory(editableComboBoxFactory);
        return true;
    }();
    Q_UNUSED(installed);
}
