#include "ControlFixture.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

namespace {

class FakePrinter final : public IHostPrintService
{
public:
    struct TJob
    {
        QString Text;
        QVariantList Args;
        QString PageBreak;
    };
    int PrintText(const QString& text, const QVariant& a2, const QVariant& a3, const QVariant& a4,
                  const QString& pageBreak, QString* error) override
    {
        Jobs.push_back({text, {a2, a3, a4}, pageBreak});
        if (Code != 0 && error)
            *error = "printer on fire";
        return Code;
    }
    std::vector<TJob> Jobs;
    int Code = 0;
};

class FakeSheet final : public IHostSpreadsheet
{
public:
    bool Connect(QString* error) override
    {
        ++Connects;
        if (!Reachable && error)
            *error = "no spreadsheet";
        return Reachable;
    }
    bool OpenDelimitedText(const QString& fileName, QString*) override
    {
        Opened.append(fileName);
        return true;
    }
    void Disconnect() override { ++Disconnects; }
    int Connects = 0;
    int Disconnects = 0;
    bool Reachable = true;
    QStringList Opened;
};

QByteArray ReadFile(const QString& name)
{
    QFile f(name);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

} // namespace

class ExportTest : public ControlFixture
{
protected:
    void SetUp() override
    {
        ControlFixture::SetUp();
        mqHost().PrintService = &Printer;
        mqHost().Spreadsheet = &Sheet;
    }

    void SaveAs(const QString& name)
    {
        Control->SetSaveDialogRunner([name] { return name; });
    }

    void ShowReport(int line, const QStringList& lines)
    {
        Select(line);
        Control->acRetrieveReportExecute();
        Session.Complete(Control->Record(line)->JobHandle, lines);
    }

    FakePrinter Printer;
    FakeSheet Sheet;
    QTemporaryDir Dir;
};

TEST_F(ExportTest, PrintsThePaneTextWithPageBreaksUnchanged)
{
    Make();
    Select(1); // no report yet: its state text is printed
    Control->pmReportPopup();
    Action("mnuPrintReport")->trigger();
    ASSERT_EQ(Printer.Jobs.size(), 1u);
    EXPECT_EQ(Printer.Jobs[0].Text, "A request for report generation has not been made...\r\n");
    EXPECT_EQ(Printer.Jobs[0].PageBreak, "**PAGE BREAK**");
    for (const QVariant& arg : Printer.Jobs[0].Args)
        EXPECT_FALSE(arg.isValid());

    ShowReport(0, {"page 1", "**PAGE BREAK**", "page 2", "**PAGE BREAK**", ""});
    Control->acPrintReportExecute();
    ASSERT_EQ(Printer.Jobs.size(), 2u);
    EXPECT_EQ(Printer.Jobs[1].Text, "page 1\r\n**PAGE BREAK**\r\npage 2\r\n**PAGE BREAK**\r\n\r\n");
    EXPECT_TRUE(Messages.Boxes().empty());
}

TEST_F(ExportTest, PrintFailureIsShownAndChangesNothing)
{
    Make();
    ShowReport(0, {"R"});
    Printer.Code = 5;
    Control->acPrintReportExecute();
    EXPECT_EQ(Messages.TextsOf(FakeMessages::TKind::Error), QStringList({"printer on fire"}));
    EXPECT_EQ(Pane()->Lines(), QStringList({"R"}));
    EXPECT_EQ(Control->Record(0)->Flags, rfHasReport);
}

TEST_F(ExportTest, ExportSavesUnderTheChosenNameAndOpensIt)
{
    Make();
    ShowReport(0, {"a,b\tc", "\"x, y\",z", "ü"});
    const QString name = Dir.filePath("report"); // no extension is added
    QFile old(name);
    ASSERT_TRUE(old.open(QIODevice::WriteOnly));
    old.write(QByteArray(200, 'o')); // a longer file is replaced, not overwritten in place
    old.close();
    SaveAs(name);
    Action("mnuExportExcel")->trigger();
    EXPECT_EQ(ReadFile(name), QByteArray("a,b\tc\r\n\"x, y\",z\r\n\xc3\xbc\r\n"));
    EXPECT_EQ(Sheet.Opened, QStringList({name}));
    EXPECT_EQ(QDir(Dir.path()).entryList(QDir::Files), QStringList({"report"}));

    SaveAs(Dir.filePath("second.txt"));
    Control->acExportExcelExecute();
    EXPECT_EQ(Sheet.Opened.size(), 2);
    EXPECT_TRUE(Messages.Boxes().empty());

    Control.reset(); // disconnects without quitting
    EXPECT_EQ(Sheet.Disconnects, 1);
}

TEST_F(ExportTest, ExportFailures)
{
    Make();
    Select(0);
    SaveAs(QString()); // cancelled
    Control->acExportExcelExecute();
    EXPECT_EQ(Sheet.Connects, 0);
    EXPECT_TRUE(Messages.Boxes().empty());

    SaveAs(Dir.filePath("no/such/dir/file.txt")); // cannot be written: the sheet is not started
    Control->acExportExcelExecute();
    EXPECT_EQ(Messages.TextsOf(FakeMessages::TKind::Error).size(), 1);
    EXPECT_EQ(Sheet.Connects, 0);

    Messages.Clear();
    Sheet.Reachable = false; // the file stays on disk
    SaveAs(Dir.filePath("kept.txt"));
    Control->acExportExcelExecute();
    EXPECT_EQ(Messages.TextsOf(FakeMessages::TKind::Error), QStringList({"no spreadsheet"}));
    EXPECT_TRUE(QFile::exists(Dir.filePath("kept.txt")));
    EXPECT_EQ(Pane()->Lines(),
              QStringList({"A request for report generation has not been made..."}));

    Control.reset(); // never connected: nothing to disconnect
    EXPECT_EQ(Sheet.Disconnects, 0);
}
