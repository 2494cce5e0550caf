// The Chart view of a counting report.
#include "mqReportChart.h"

#include "mqMessages.h"

#include <QBarCategoryAxis>
#include <QBarSeries>
#include <QBarSet>
#include <QChart>
#include <QChartView>
#include <QComboBox>
#include <QCursor>
#include <QFileDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QLegend>
#include <QLineSeries>
#include <QPainter>
#include <QPdfWriter>
#include <QPrintDialog>
#include <QPrinter>
#include <QPushButton>
#include <QSvgGenerator>
#include <QTextDocumentFragment>
#include <QToolTip>
#include <QVBoxLayout>
#include <QValueAxis>

#include <algorithm>
#include <cmath>

namespace {

// In pixels. Files made without a window get this size through FileView; Save Chart As writes the
// view as large as it stands in the window.
constexpr QSize kFileSize{1000, 640};

// The number columns drawn: every one, but a "Total" beside others.
QList<int> DrawnColumns(const QStringList& columns)
{
    // Column 0 holds the row labels, so the numbers start at column 1, and column c is found in a
    // row's Values at c - 1. The columns Age, Women, Total give {1}; Age, Total gives {1} too,
    // since a lone Total is all there is to draw.
    QList<int> drawn;
    for (int c = 1; c < columns.size(); ++c)
        if (columns.size() <= 2 || columns[c] != u"Total")
            drawn.push_back(c);
    return drawn;
}

bool IsDark(const QPalette& palette)
{
    // Lightness runs from 0 to 255, so 128 splits the scale in the middle.
    return palette.color(QPalette::Window).lightness() < 128;
}

// The chart's text and background follow the palette and the font.
void Style(QChart* chart, const QFont& font, const QPalette& palette)
{
    // The theme goes first: setting one replaces brushes, fonts and colours set before it, so
    // those of the palette would be lost if they came earlier.
    chart->setTheme(IsDark(palette) ? QChart::ChartThemeDark : QChart::ChartThemeLight);
    chart->setAnimationOptions(QChart::NoAnimation);
    chart->setBackgroundBrush(palette.brush(QPalette::Base));
    QFont title = font;
    title.setBold(true);
    chart->setTitleFont(title);
    chart->setTitleBrush(palette.brush(QPalette::Text));
    chart->legend()->setFont(font);
    chart->legend()->setLabelColor(palette.color(QPalette::Text));
    // Reaches just the axes already on the chart, which is why BuildChart calls Style last. The
    // chart of an empty table has no axes, and the loop does nothing.
    for (QAbstractAxis* axis : chart->axes()) {
        axis->setLabelsFont(font);
        axis->setTitleFont(font);
        axis->setLabelsColor(palette.color(QPalette::Text));
        axis->setTitleBrush(palette.brush(QPalette::Text));
    }
}

// Counts from 0 to a round number above top, ticks at round steps.
QValueAxis* CountAxis(double top)
{
    auto* axis = new QValueAxis;
    // The 5 percent keeps the highest value off the upper edge: a top of 200 asks for 0 to 210,
    // which applyNiceNumbers then widens to round bounds. Without counts above zero the range is 0
    // to 1, because a range of no height could not be drawn.
    axis->setRange(0, top > 0 ? top * 1.05 : 1);
    axis->applyNiceNumbers();
    axis->setLabelFormat(QStringLiteral("%.0f"));
    return axis;
}

// Category labels stand upright once there are more than a few, so that none is cut short (the
// chart cuts a label to the width of its category).
void Slant(QBarCategoryAxis* axis)
{
    // Four labels stay level, five are turned. The categories must be on the axis before this is
    // called.
    if (axis->count() > 4)
        axis->setLabelsAngle(-90);
}

// A point's label on the axis: a snapshot's date without its time of day (the hover gives
// the whole label).
QString AxisLabel(const QString& label)
{
    // A label that starts with the sign is kept whole, since cutting it at 0 would leave nothing;
    // "A@B" becomes "A".
    const qsizetype at = label.indexOf(u'@');
    return at > 0 ? label.left(at) : label;
}

// The chart draws its texts as rich text: the server's names are escaped first, so that a
// name is shown as it is written and never read as markup.
QString Shown(const QString& text)
{
    return text.toHtmlEscaped();
}

// label is shown text (escaped). The tip shows it by the pointer and told (when given) in the
// chart's value line, where it stays readable whatever the window system does with tips.
void Tip(const TChartTold& told, const QString& label, double value)
{
    // Both texts go in by one arg call, so a %2 inside a label stays as it is; with two chained
    // calls it would be replaced by the value.
    const QString text = QStringLiteral("%1: %2").arg(label, ReportTableNumber(value));
    // The paragraph tag makes QToolTip take the text as rich text; as plain text, an ampersand
    // escaped by Shown would appear as its entity.
    QToolTip::showText(QCursor::pos(), QStringLiteral("<p>%1</p>").arg(text));
    if (told)
        told(QTextDocumentFragment::fromHtml(text).toPlainText());
}

// Counterpart of Tip: the empty text it tells is what clears the value line.
void Untip(const TChartTold& told)
{
    QToolTip::hideText();
    if (told)
        told(QString());
}

// Makes a bar set of each drawn column, with a bar for each row, and gathers the highest value on
// the way to size the count axis.
void AddBars(QChart* chart, const TReportTable& t, const TChartTold& told)
{
    auto* series = new QBarSeries;
    QStringList categories;
    for (const TReportTableRow& row : t.Rows)
        categories.push_back(Shown(row.Label));
    double top = 0;
    for (const int c : DrawnColumns(t.Columns)) {
        auto* set = new QBarSet(Shown(t.Columns[c]));
        for (const TReportTableRow& row : t.Rows) {
            // value() gives a default where a row holds fewer numbers than there are columns, so
            // every set has one bar per row and its hover index matches the categories list.
            const double v = row.Values.value(c - 1);
            set->append(v);
            top = std::max(top, v);
        }
        series->append(set);
    }
    // The series is the receiver too, so the connection ends with it. categories and told are
    // copied because this function has long returned when the pointer reaches a bar.
    QObject::connect(series, &QBarSeries::hovered, series,
                     [categories, told](bool on, int index, QBarSet* set) {
                         if (!on || index < 0 || index >= categories.size())
                             return Untip(told);
                         // Both parts were escaped when the chart was built and are joined as they
                         // are; escaping them again would show entities in the tip.
                         Tip(told, categories[index] + QStringLiteral(", ") + set->label(),
                             set->at(index));
                     });
    // The chart takes ownership of the series and of the axes below. An axis can be attached once
    // both it and the series are on the chart, hence each add call before its attach call.
    chart->addSeries(series);
    auto* x = new QBarCategoryAxis;
    x->append(categories);
    Slant(x);
    chart->addAxis(x, Qt::AlignBottom);
    series->attachAxis(x);
    QValueAxis* y = CountAxis(top);
    chart->addAxis(y, Qt::AlignLeft);
    series->attachAxis(y);
    // The count is of bar sets, not of bars: a single number column needs no legend.
    chart->legend()->setVisible(series->count() > 1);
}

// Draws the group's rows from left to right in their stored order. The figures come from the
// group, the names of the lines from the table's SeriesColumns, whose column 0 is passed over.
void AddTrend(QChart* chart, const TReportTable& t, const TReportTableGroup& group,
              const TChartTold& told)
{
    QStringList points;
    for (const TReportTableRow& row : group.Rows)
        points.push_back(Shown(row.Label));
    // A category axis puts its categories at whole numbers from 0, which is why the points below
    // take their row index as x.
    auto* x = new QBarCategoryAxis;
    for (const QString& point : points)
        x->append(AxisLabel(point));
    Slant(x);
    chart->addAxis(x, Qt::AlignBottom);
    double top = 0;
    for (int c = 1; c < t.SeriesColumns.size(); ++c) {
        auto* line = new QLineSeries;
        line->setName(Shown(t.SeriesColumns[c]));
        line->setPointsVisible(true);
        for (qsizetype i = 0; i < group.Rows.size(); ++i) {
            const double v = group.Rows[i].Values.value(c - 1);
            line->append(static_cast<qreal>(i), v);
            top = std::max(top, v);
        }
        const QString name = Shown(t.SeriesColumns[c]);
        QObject::connect(line, &QLineSeries::hovered, line,
                         [points, name, line, told](const QPointF& p, bool on) {
                             // The pointer is seldom exactly on a point, so the nearest index is
                             // taken: an x of 1.8 gives point 2. The value told is then the stored
                             // one of that point, not the height of the line under the pointer.
                             const int i = static_cast<int>(std::lround(p.x()));
                             if (!on || i < 0 || i >= line->count())
                                 return Untip(told);
                             Tip(told, points.value(i) + QStringLiteral(", ") + name,
                                 line->at(i).y());
                         });
        chart->addSeries(line);
        line->attachAxis(x);
    }
    // All lines share this axis. It is made after the loop because its range needs the highest
    // value among them, and so the lines are attached to it in a second pass.
    QValueAxis* y = CountAxis(top);
    chart->addAxis(y, Qt::AlignLeft);
    for (QAbstractSeries* s : chart->series())
        s->attachAxis(y);
}

// A chart view off screen, laid out at size, for a file.
std::unique_ptr<QChartView> FileView(std::unique_ptr<QChart> chart)
{
    // The view takes over the chart, so the caller has just the view to keep.
    auto view = std::make_unique<QChartView>(chart.release());
    view->setRenderHint(QPainter::Antialiasing);
    view->resize(kFileSize);
    // A view that is never shown does not lay out its chart by itself, so the chart is given the
    // same size by hand.
    view->chart()->resize(kFileSize);
    return view;
}

// The suffix alone chooses the format, whatever filter was picked in a dialog: Count.PDF is
// written as PDF. Any suffix but the three is refused before a file is touched.
bool WriteView(QChartView* view, const QString& fileName, QString* why)
{
    const QString suffix = QFileInfo(fileName).suffix().toLower();
    const QRect area(QPoint(0, 0), view->size());
    if (suffix == u"png") {
        // grab paints the widget into a pixmap, so it works for the off-screen view of FileView as
        // well.
        if (view->grab().save(fileName, "PNG"))
            return true;
    } else if (suffix == u"svg") {
        QSvgGenerator svg;
        svg.setFileName(fileName);
        // Size and view box are equal, so one unit of the drawing is one pixel of the view.
        svg.setSize(area.size());
        svg.setViewBox(area);
        svg.setTitle(view->chart()->title());
        QPainter painter;
        if (painter.begin(&svg)) {
            view->render(&painter, area, area);
            return painter.end();
        }
    } else if (suffix == u"pdf") {
        QPdfWriter pdf(fileName);
        // Must come before the painter begins, since the page layout decides the viewport used as
        // the target below.
        pdf.setPageOrientation(QPageLayout::Landscape);
        pdf.setTitle(view->chart()->title());
        QPainter painter;
        if (painter.begin(&pdf)) {
            // The viewport is in the writer's own resolution, far finer than the screen's; render
            // scales the view to fit it and keeps its proportions.
            view->render(&painter, QRectF(painter.viewport()), area);
            return painter.end();
        }
    } else {
        *why = QStringLiteral("A chart is saved as a .png, .svg or .pdf file.");
        return false;
    }
    *why = QStringLiteral("The chart could not be written to %1.").arg(fileName);
    return false;
}

} // namespace

TmqReportChart::TmqReportChart(QWidget* parent)
    : QWidget(parent),
      cbChartGroup(new QComboBox(this)),
      btnShowText(new QPushButton(tr("Show &Text"), this)),
      btnPrintChart(new QPushButton(tr("&Print Chart..."), this)),
      btnSaveChart(new QPushButton(tr("Save Chart &As..."), this)),
      lblChartValue(new QLabel(this)),
      FView(new QChartView(this))
{
    setObjectName(QStringLiteral("rptChart"));
    cbChartGroup->setObjectName(QStringLiteral("cbChartGroup"));
    btnShowText->setObjectName(QStringLiteral("btnShowText"));
    btnPrintChart->setObjectName(QStringLiteral("btnPrintChart"));
    btnSaveChart->setObjectName(QStringLiteral("btnSaveChart"));
    cbChartGroup->setAccessibleName(tr("Chart of"));
    lblChartValue->setObjectName(QStringLiteral("lblChartValue"));
    lblChartValue->setAccessibleName(tr("Value under the pointer"));
    // Told texts are already plain, and a name with characters that look like markup must be shown
    // as written.
    lblChartValue->setTextFormat(Qt::PlainText);
    FView->setRenderHint(QPainter::Antialiasing);
    // Lets the Tab key reach the view, not just a click.
    FView->setFocusPolicy(Qt::StrongFocus);
    auto* bar = new QHBoxLayout;
    bar->addWidget(cbChartGroup, 1);
    bar->addWidget(btnShowText);
    bar->addWidget(btnPrintChart);
    bar->addWidget(btnSaveChart);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addLayout(bar);
    layout->addWidget(FView, 1);
    layout->addWidget(lblChartValue);
    connect(cbChartGroup, &QComboBox::currentIndexChanged, this,
            &TmqReportChart::cbChartGroupChange);
    connect(btnShowText, &QPushButton::clicked, this, &TmqReportChart::ShowTextRequested);
    connect(btnPrintChart, &QPushButton::clicked, this, &TmqReportChart::btnPrintChartClick);
    connect(btnSaveChart, &QPushButton::clicked, this, &TmqReportChart::btnSaveChartClick);
}

TmqReportChart::~TmqReportChart() = default;

void TmqReportChart::SetTable(const TReportTable& table, const QString& title)
{
    FTable = table;
    FTitle = title;
    FGroup = DefaultGroup(table);
    // Without the block, filling the box would run cbChartGroupChange and rebuild from a
    // half-filled list. It holds to the end of the method, where Rebuild is called by hand.
    const QSignalBlocker block(cbChartGroup);
    cbChartGroup->clear();
    if (!table.Groups.isEmpty()) {
        // The data of each item is its group, with -1 for the counts, so the item index is the
        // group plus 1: group 0 is item 1.
        cbChartGroup->addItem(tr("Counts of this report"), -1);
        for (int g = 0; g < table.Groups.size(); ++g)
            cbChartGroup->addItem(tr("Snapshots: %1").arg(table.Groups[g].Name), g);
        cbChartGroup->setCurrentIndex(FGroup + 1);
    }
    cbChartGroup->setVisible(!table.Groups.isEmpty());
    btnPrintChart->setEnabled(!table.IsEmpty());
    btnSaveChart->setEnabled(!table.IsEmpty());
    Rebuild();
}

QChart* TmqReportChart::Chart() const
{
    return FView->chart();
}

// A move to another item runs cbChartGroupChange first; the assignment after it has the last word,
// also when the box is empty or already on that item.
void TmqReportChart::SetGroup(int group)
{
    cbChartGroup->setCurrentIndex(group + 1);
    FGroup = group;
    Rebuild();
}

void TmqReportChart::cbChartGroupChange(int index)
{
    FGroup = cbChartGroup->itemData(index).toInt();
    Rebuild();
}

void TmqReportChart::Rebuild()
{
    // The chart whose value is shown is about to go, and with it the hover signal that would have
    // cleared the line.
    lblChartValue->clear();
    std::unique_ptr<QChart> chart =
        BuildChart(FTable, FTitle, FGroup, font(), palette(),
                   [label = lblChartValue](const QString& text) { label->setText(text); });
    // setChart gives the view the new chart and leaves the former one to the caller, so it is
    // deleted here. Deleting it before the switch would leave the view pointing at a dead chart.
    QChart* old = FView->chart();
    FView->setChart(chart.release());
    delete old;
}

std::unique_ptr<QChart> TmqReportChart::BuildChart(const TReportTable& table, const QString& title,
                                                   int group, const QFont& font,
                                                   const QPalette& palette,
                                                   const TChartTold& told)
{
    auto chart = std::make_unique<QChart>();
    if (table.IsEmpty()) {
        chart->setTitle(tr("This report has no chart."));
    } else if (group >= 0 && group < table.Groups.size()) {
        chart->setTitle(Shown(title + QStringLiteral(" - ") + table.Groups[group].Name));
        AddTrend(chart.get(), table, table.Groups[group], told);
    } else {
        // A group the table does not have, say 3 where there are two, ends here like -1 and gets
        // the counts.
        chart->setTitle(Shown(title));
        AddBars(chart.get(), table, told);
    }
    Style(chart.get(), font, palette);
    return chart;
}

bool TmqReportChart::SaveChartFile(const TReportTable& table, const QString& title, int group,
                                   const QString& fileName, QString* why)
{
    if (table.IsEmpty()) {
        *why = QStringLiteral("This report has no chart.");
        return false;
    }
    // The default font and palette are the application's, as there is no widget to take them from.
    // No listener is passed either, since nobody hovers over a file.
    QFont font;
    const std::unique_ptr<QChartView> view =
        FileView(BuildChart(table, title, group, font, QPalette()));
    return WriteView(view.get(), fileName, why);
}

void TmqReportChart::PrintChart()
{
    if (FTable.IsEmpty())
        return;
    QPrinter printer;
    // Set before the dialog opens, so that it starts with landscape and the user can still change
    // it.
    printer.setPageOrientation(QPageLayout::Landscape);
    QPrintDialog dialog(&printer, this);
    if (dialog.exec() != QDialog::Accepted)
        return;
    QString why;
    if (!PrintChartOn(&printer, &why))
        ShowError(why);
}

bool TmqReportChart::PrintChartOn(QPrinter* printer, QString* why)
{
    QPainter painter;
    // The table is checked first, so no job is begun for an empty one. A printer that writes to a
    // file may have no name, and the message then names the output file.
    if (FTable.IsEmpty() || !painter.begin(printer)) {
        *why = FTable.IsEmpty() ? tr("This report has no chart.")
                                : tr("The chart could not be printed on %1.")
                                      .arg(printer->printerName().isEmpty()
                                               ? printer->outputFileName()
                                               : printer->printerName());
        return false;
    }
    FView->render(&painter, QRectF(painter.viewport()), FView->rect());
    // A job can still fail while it is finished, so end() is called by hand; the destructor would
    // drop its result.
    if (!painter.end()) {
        *why = tr("The chart could not be printed.");
        return false;
    }
    return true;
}

void TmqReportChart::SaveChartAs()
{
    if (FTable.IsEmpty())
        return;
    const QString fileName = QFileDialog::getSaveFileName(
        this, tr("Save Chart As"), QString(),
        tr("PNG image (*.png);;SVG drawing (*.svg);;PDF document (*.pdf)"));
    if (fileName.isEmpty())
        return;
    QString why;
    if (!WriteView(FView, fileName, &why))
        ShowError(why);
}

void TmqReportChart::btnPrintChartClick()
{
    PrintChart();
}

void TmqReportChart::btnSaveChartClick()
{
    SaveChartAs();
}
