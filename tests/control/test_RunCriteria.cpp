// The criteria of a report run without a window, as the host asks the control to check them:
// a type that takes criteria must have them, and a general retrieval definition they name
// must be saved on the server.

#include "ControlFixture.h"

namespace {

const QString kDefinition = QStringLiteral("[Empty^Z^BWGRRPT^FTmpFileIEN]\r\n%1\r\n");
const QString kProcedures =
    QStringLiteral("[mqDateRangeDlg^T^BWBEGDT:BWENDDT]\r\n3250101^3261218\r\n");

class RunCriteriaTest : public ControlFixture
{
protected:
    QStringList Lines() const override
    {
        return kReportTypes + QStringList{"6^General Retrieval^x^y^0^frCriteria5"};
    }
    void SetUp() override
    {
        ControlFixture::SetUp();
        // Entry 1 saved, 2 and 3 temporary (the saved field is "1", "YES", "0" or empty).
        Session.SetLines(QStringLiteral("ZEMOWHFM LISTER"), {"1^YES", "2^0", "3^", "4^1"});
    }
    ImqWomensHealthMRXReports& Reports() { return *Control; }
};

} // namespace

TEST_F(RunCriteriaTest, EachTypeIsCheckedAsItsRunNeeds)
{
    Make();
    const struct
    {
        int Line;
        QString Criteria; // none when empty
        const char* Says; // nullptr: it runs
        bool AsksServer;
    } cases[] = {
        {0, {}, nullptr, false},                                        // takes none
        {1, {}, "needs criteria", false},                               // takes criteria, has none
        {1, kProcedures, nullptr, false},                               // has them
        {1, kDefinition.arg(2), "temporary report definition 2", true}, // names a definition
        {3, {}, "needs criteria", false},
        {3, kDefinition.arg(1), nullptr, true},
        {3, kDefinition.arg(4), nullptr, true},
        {3, kDefinition.arg(2), "temporary report definition 2", true},
        {3, kDefinition.arg(3), "temporary report definition 3", true},
        {3, kDefinition.arg(424242), "424242 that the criteria name is not on the server", true},
        {3, kDefinition.arg(QString()), "name no report definition (BWGRRPT)", false},
        // Criteria of the panel that name no definition (criteria of another type's panel are
        // not loaded at all: see the main window's tests).
        {3, "[edCustomTitle^E^BWGRTITL]\r\nMy title\r\n", "name no report definition", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Line);
        SCOPED_TRACE(c.Criteria.toStdString());
        QString error;
        if (!c.Criteria.isEmpty()) {
            ASSERT_TRUE(Reports().SetCriteriaText(c.Line, c.Criteria, &error))
                << error.toStdString();
        }
        Session.ClearCalls();
        error.clear();
        EXPECT_EQ(Reports().CheckRunCriteria(c.Line, &error), c.Says == nullptr);
        if (c.Says) {
            EXPECT_TRUE(error.contains(QString::fromLatin1(c.Says))) << error.toStdString();
        }
        const auto calls = Session.CallsOf(QStringLiteral("ZEMOWHFM LISTER"));
        ASSERT_EQ(calls.size(), c.AsksServer ? 1u : 0u);
        if (c.AsksServer) {
            // Every entry of the definition file with its saved field.
            const TParamList expected = {TParam::Txt("9002086.88"), TParam::Txt(".02"),
                                         TParam::Txt("*"), TParam::Txt(""), TParam::Txt("")};
            EXPECT_EQ(calls[0].Params, expected);
        }
    }
    QString error;
    EXPECT_FALSE(Reports().CheckRunCriteria(4, &error));
    EXPECT_TRUE(error.contains(QStringLiteral("no report type 5"))) << error.toStdString();
    EXPECT_TRUE(Messages.Texts().isEmpty());
}
