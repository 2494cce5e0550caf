#pragma once

// The Chart view of a counting report, beside its text: the report's table part drawn with Qt
// Charts. A table of one number column is bars by category; of several, grouped bars by
// category and column (a "Total" column beside others is left out: it would dwarf them). A
// table with a snapshot series (the register) is drawn as its trend: one line per figure and a
// point per snapshot, for the group chosen in cbChartGroup (the whole register or one
// community), or as the current counts. Hovering a bar or point shows its label and value, as
// a tip and in the value line under the chart.
// The chart takes the view's font and the application's palette (a dark palette, a dark
// theme). Print Chart and Save Chart As (PNG, SVG, PDF by the file's suffix) work on what is
// shown; SaveChartFile makes a chart without a window.

#include "mqReportTable.h"

#include <QFont>
#include <QPalette>
#include <QString>
#include <QWidget>

#include <functional>
#include <memory>

class QChart;
class QLabel;
class QChartView;
class QComboBox;
class QPrinter;
class QPushButton;

// Told the label and value under the pointer as plain text (empty when it leaves them).
using TChartTold = std::function<void(const QString&)>;

class TmqReportChart final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TmqReportChart)

public:
    explicit TmqReportChart(QWidget* parent = nullptr);
    ~TmqReportChart() override;

    // Shows table (titled title); an empty table shows a note that the report has no chart.
    void SetTable(const TReportTable& table, const QString& title);
    const TReportTable& Table() const { return FTable; }
    // The chart shown now (nullptr when none).
    QChart* Chart() const;
    // The view drawn: -1 the current counts, else the series group shown.
    int Group() const { return FGroup; }
    void SetGroup(int group);

    void PrintChart();
    // Draws the chart shown on printer's page (a queue, or a PDF file); false with why.
    bool PrintChartOn(QPrinter* printer, QString* why);
    void SaveChartAs();

    // A chart of table: group -1 the table's counts, else that group of its series.
    static std::unique_ptr<QChart> BuildChart(const TReportTable& table, const QString& title,
                                              int group, const QFont& font,
                                              const QPalette& palette,
                                              const TChartTold& told = {});
    // The view a table opens in: its trend when it has a series, else its counts.
    static int DefaultGroup(const TReportTable& table) { return table.Groups.isEmpty() ? -1 : 0; }
    // Writes a chart of table to fileName as PNG, SVG or PDF (by its suffix); false with why.
    static bool SaveChartFile(const TReportTable& table, const QString& title, int group,
                              const QString& fileName, QString* why);

signals:
    // The user asks for the report's text again.
    void ShowTextRequested();

private:
    void cbChartGroupChange(int index);
    void btnPrintChartClick();
    void btnSaveChartClick();
    void Rebuild();

    TReportTable FTable;
    QString FTitle;
    int FGroup = -1;
    QComboBox* cbChartGroup;
    QPushButton* btnShowText;
    QPushButton* btnPrintChart;
    QPushButton* btnSaveChart;
    QLabel* lblChartValue; // the label and value under the pointer
    QChartView* FView;
};
