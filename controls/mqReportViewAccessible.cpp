// The report pane for assistive technology: a read-only multi-line text. A report can hold a
// million lines, so its text there is the lines in sight (what a reader reads out as the user
// scrolls), and the cursor stands at the start of the current line: the keyboard cursor's
// line when it is in sight, else the top line.

#include "mqReportView.h"

#include <QAccessible>
#include <QAccessibleTextInterface>
#include <QAccessibleWidget>

#include <algorithm>

namespace {

// Keeps no copy of the text: the text, its length and the cursor offset are worked out from the
// pane at the time of the call. Offsets count from the start of the first line in sight, not from
// the start of the report, so they lose their meaning once the pane scrolls.
class TReportViewAccessible final : public QAccessibleWidget, public QAccessibleTextInterface
{
public:
    explicit TReportViewAccessible(TmqReportView* view)
        : QAccessibleWidget(view, QAccessible::EditableText)
    {
    }

    void* interface_cast(QAccessible::InterfaceType type) override
    {
        // The text interface is a second base class and sits at another address than the object,
        // so the pointer must be cast to it before it becomes a void*.
        if (type == QAccessible::TextInterface)
            return static_cast<QAccessibleTextInterface*>(this);
        return QAccessibleWidget::interface_cast(type);
    }

    QAccessible::State state() const override
    {
        QAccessible::State s = QAccessibleWidget::state();
        s.readOnly = true;
        s.multiLine = true;
        s.selectableText = true;
        return s;
    }

    QString text(QAccessible::Text t) const override
    {
        switch (t) {
        case QAccessible::Name: {
            const QString name = View()->accessibleName();
            return name.isEmpty() ? QObject::tr("Report") : name;
        }
        case QAccessible::Description:
            return View()->PositionText();
        case QAccessible::Value:
            return Shown();
        default:
            return QAccessibleWidget::text(t);
        }
    }

    // QAccessibleTextInterface over the lines in sight.
    void selection(int, int* start, int* end) const override { *start = *end = 0; }
    int selectionCount() const override { return 0; }
    void addSelection(int, int) override {}
    void removeSelection(int) override {}
    void setSelection(int, int, int) override {}
    int cursorPosition() const override
    {
        const int top = View()->TopLine();
        const int current = CurrentLine();
        int offset = 0;
        for (int i = top; i < current; ++i)
            offset += static_cast<int>(View()->Report().Line(i).size()) + 1;
        return offset;
    }
    void setCursorPosition(int) override {}
    QString text(int start, int end) const override
    {
        const QString shown = Shown();
        start = std::clamp(start, 0, static_cast<int>(shown.size()));
        // Clamping end to the start already clamped keeps the length from going negative: for 10
        // characters, start 8 and end 3 give 8 and 8, an empty text.
        end = std::clamp(end, start, static_cast<int>(shown.size()));
        return shown.mid(start, end - start);
    }
    int characterCount() const override { return static_cast<int>(Shown().size()); }
    QRect characterRect(int) const override { return {}; }
    int offsetAtPoint(const QPoint&) const override { return -1; }
    void scrollToSubstring(int, int) override {}
    QString attributes(int offset, int* start, int* end) const override
    {
        *start = *end = offset;
        return {};
    }

private:
    TmqReportView* View() const { return static_cast<TmqReportView*>(widget()); }

    // Inclusive. A viewport lower than one line still counts as showing one, and the end of the
    // report cuts the range: 100 lines, top 95 and room for 20 give 99. An empty report gives -1,
    // so the loop in Shown() adds nothing.
    int LastShownLine() const
    {
        const TmqReportView* v = View();
        return std::min(v->LineCount(), v->TopLine() + std::max(1, v->VisibleLineCount())) - 1;
    }

    // Scrolling does not take the cursor along, so it can lie outside the lines in sight.
    int CurrentLine() const
    {
        const int cursor = View()->CursorLine();
        return cursor >= View()->TopLine() && cursor <= LastShownLine() ? cursor
                                                                        : View()->TopLine();
    }

    QString Shown() const
    {
        QStringList lines;
        for (int i = View()->TopLine(); i <= LastShownLine(); ++i)
            lines << View()->Report().Line(i);
        return lines.join(u'\n');
    }
};

// Returning null tells Qt that this factory does not serve the object, and it goes on to its
// others.
QAccessibleInterface* ReportViewFactory(const QString& className, QObject* object)
{
    if (className == QLatin1String("TmqReportView"))
        if (auto* view = qobject_cast<TmqReportView*>(object))
            return new TReportViewAccessible(view);
    return nullptr;
}

} // namespace

void InstallReportViewAccessibility()
{
    // The initialiser of a local static runs on the first call only, so further panes do not
    // install the factory again.
    static const bool installed = [] {
        QAccessible::installFactory(&ReportViewFactory);
        return true;
    }();
    (void)installed;
}
