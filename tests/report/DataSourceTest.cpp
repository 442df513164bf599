// Skippers and groups fed by a real SQLite table through the platform's
// query classes.
#include <gtest/gtest.h>

#include "DatabaseTestSupport.h"
#include "PaginationSupport.h"
#include "platform/db/SQLConnection.h"
#include "platform/db/SQLQuery.h"
#include "report/RLExpressionParser.h"

namespace vrel::test {
namespace {

// Feeds a report from a real six-record SQLite table and checks which records print, how they are
// numbered and where groups break. SetUp opens connection, query and data set in that order and
// ties the data set to the report through a data source. The detail label prints code, record
// number and copy number, so a printed text such as c3#2.1 shows both the record and how it was
// counted. Tests set ranges, hooks or groups before Prepare and then compare the page texts.
class DataSourceTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(CreateDatabase(dir / "items.db",
                                   "create table items(id integer, grp1 text, grp2 text, code text);"
                                   "insert into items values (1,'A','x','c1'),(2,'A','x','c2'),(3,'A','y','c3'),"
                                   "(4,'B','y','c4'),(5,'B','y','c5'),(6,'C','z','c6');"));
        connection.DriverKind = dkSQLite;
        connection.Params.Add("Database=" + (dir / "items.db").string());
        connection.Open();
        query = std::make_unique<TSQLQuery>(connection);
        // The expected lists and the group breaks rest on this order; SQL promises no order
        // without the clause.
        query->SetSQL("select id, grp1, grp2, code from items order by id");
        data = std::make_unique<TRLQueryDataSet>(*query);
        data->Open();
        source = new TDataSource(&f.Form());
        source->SetDataSet(data.get());
        f.report->SetDataSource(source);
        TRLBand& detail = f.AddBand(*f.report, btDetail, 20, "");
        detail.SetTop(100000);
        // The hook runs while the report prints, so it reads the record and counters of that
        // moment. For c2 printed a third time as first record it gives "c2#1.3".
        f.labels[&detail]->BeforePrint = [this](TRLCustomControl& sender, bool&) {
            sender.SetCaption(data->FieldText("code") + "#" + std::to_string(f.report->RecNo()) + "." +
                              std::to_string(f.report->CopyNo()));
        };
    }

    std::vector<std::string> Printed(const std::string& prefix = "c") {
        std::vector<std::string> r;
        // Matching at position 0 keeps page order and drops other bands; "G" collects both "G Ax"
        // and "G end".
        for (const auto& page : PageTexts(f.report->Pages()))
            for (const PageText& t : page)
                if (t.Text.rfind(prefix, 0) == 0) r.push_back(t.Text);
        return r;
    }

    // Members are destroyed in reverse order: the report form goes before the data set, then
    // query, connection and at last the directory holding the database.
    TempDir dir;
    TSQLConnection connection;
    std::unique_ptr<TSQLQuery> query;
    std::unique_ptr<TRLQueryDataSet> data;
    ReportForm f;
    TDataSource* source = nullptr;
};

TEST_F(DataSourceTest, RecordRangesTakeTheirRecords) {
    struct Case {
        TRLRecordRange range;
        int rangeCount;
        int startAt;  // 0-based record the data set stands on
        std::vector<std::string> expected;
    } cases[] = {
        {rrAllRecords, 0, 3, {"c1#1.1", "c2#2.1", "c3#3.1", "c4#4.1", "c5#5.1", "c6#6.1"}},
        {rrCurrentOnly, 0, 2, {"c3#1.1"}},
        {rrNextN, 3, 1, {"c2#1.1", "c3#2.1", "c4#3.1"}},
        {rrUntilEof, 0, 4, {"c5#1.1", "c6#2.1"}},
    };
    for (const Case& c : cases) {
        f.report->RecordRange = c.range;
        f.report->RangeCount = c.rangeCount;
        // The previous case leaves the data set elsewhere, so the cursor is placed anew before
        // every run. Numbering still starts at 1: rrNextN from position 1 gives c2#1.1.
        data->First();
        for (int i = 0; i < c.startAt; ++i) data->Next();
        ASSERT_TRUE(f.report->Prepare());
        EXPECT_EQ(Printed(), c.expected) << static_cast<int>(c.range);
        // The expected number equals the two steps taken from First: printing the current record
        // does not move the data set on.
        if (c.range == rrCurrentOnly) {
            EXPECT_EQ(data->RecNo(), 2u);
        }
    }
    // The last case printed two records, yet the count is that of the whole set.
    EXPECT_EQ(f.report->DataCount(), 6);
}

TEST_F(DataSourceTest, IgnoredAndRetainedRecords) {
    auto copies = std::make_shared<int>(0);
    f.report->OnDataRecord = [this, copies](TRLCustomSkipper&, int, int copyNo, bool&, TRLRecordAction& action) {
        const std::string code = data->FieldText("code");
        if (code == "c1" || code == "c4") action = raIgnoreIt;
        // Copies 1 and 2 of c2 are retained; at copy 3 the action stays as passed in and the data
        // set moves on, which makes three lines.
        if (code == "c2" && copyNo < 3) action = raUseAndRetain;
    };
    ASSERT_TRUE(f.report->Prepare());
    // ignored records do not advance RecNo; retained ones advance CopyNo
    EXPECT_EQ(Printed(), (std::vector<std::string>{"c2#1.1", "c2#1.2", "c2#1.3", "c3#2.1", "c5#3.1", "c6#4.1"}));
}

TEST_F(DataSourceTest, AGroupBreaksOnEitherOfTwoFields) {
    auto& group = f.Add<TRLGroup>(*f.report, "grpItems");
    group.SetDataFields("grp1; grp2");
    TRLBand& head = f.AddBand(group, btHeader, 20, "");
    f.labels[&head]->BeforePrint = [this](TRLCustomControl& sender, bool&) {
        sender.SetCaption("G " + data->FieldText("grp1") + data->FieldText("grp2"));
    };
    // the report's own detail band moves into the group
    for (auto& [band, label] : f.labels)
        if (band->Parent() == f.report && band->BandType() == btDetail) band->SetParent(&group);
    f.AddBand(group, btSummary, 20, "G end");
    ASSERT_TRUE(f.report->Prepare());
    // Ax to Ay breaks on grp2 alone, Ay to By on grp1 alone, By to Cz on both.
    EXPECT_EQ(Printed("G") , (std::vector<std::string>{"G Ax", "G end", "G Ay", "G end", "G By", "G end", "G Cz",
                                                        "G end"}));
    std::vector<std::string> all;
    for (const auto& page : PageTexts(f.report->Pages()))
        for (const PageText& t : page) all.push_back(t.Text.substr(0, 2) == "G " ? t.Text : t.Text.substr(0, 2));
    EXPECT_EQ(all, (std::vector<std::string>{"G Ax", "c1", "c2", "G end", "G Ay", "c3", "G end", "G By", "c4", "c5",
                                             "G end", "G Cz", "c6", "G end"}));
    // The setter accepts the unknown name; the error, naming group, property and field, comes out
    // of Prepare.
    group.SetDataFields("grp1;nosuch");
    f.report->OnPrepareError = nullptr;
    const std::string message = ErrorTextOf<ERLPrepareError>([&] { f.report->Prepare(); });
    EXPECT_NE(message.find("grpItems.DataField \"nosuch\""), std::string::npos) << message;
}

TEST_F(DataSourceTest, ADisabledNestedGroupEndsWithItsOuterGroup) {
    auto& outer = f.Add<TRLGroup>(*f.report, "grpOuter");
    outer.SetDataFields("grp1");
    auto& inner = f.Add<TRLGroup>(outer, "grpInner");
    inner.SetDataFields("grp2");
    // A disabled group must still print the detail band inside it. Between c3 and c4 grp2 stays y,
    // so the break there can come from the outer group's grp1 alone.
    inner.Enabled = false;
    for (auto& [band, label] : f.labels)
        if (band->Parent() == f.report && band->BandType() == btDetail) band->SetParent(&inner);
    f.AddBand(outer, btSummary, 20, "OUTER");
    ASSERT_TRUE(f.report->Prepare());
    std::vector<std::string> all;
    for (const auto& page : PageTexts(f.report->Pages()))
        for (const PageText& t : page) all.push_back(t.Text[0] == 'c' ? t.Text.substr(0, 2) : t.Text);
    EXPECT_EQ(all, (std::vector<std::string>{"c1", "c2", "c3", "OUTER", "c4", "c5", "OUTER", "c6", "OUTER"}));
}

TEST_F(DataSourceTest, AGroupBreaksOnAFormulaOverTheRecordsFields) {
    auto* parser = new TRLExpressionParser(&f.Form());
    f.report->SetExpressionParser(parser);
    auto& group = f.Add<TRLGroup>(*f.report, "grpFormula");
    // The key is computed from the current record: the first gives "A-x". A formula leaves
    // DataFields empty.
    group.SetDataFormula("grp1 + '-' + grp2");
    EXPECT_EQ(group.DataFields(), "");
    TRLBand& head = f.AddBand(group, btHeader, 20, "");
    // By the time the header prints, LastKey already holds the key of the group being opened.
    f.labels[&head]->BeforePrint = [&group](TRLCustomControl& sender, bool&) {
        sender.SetCaption("K " + group.LastKey());
    };
    for (auto& [band, label] : f.labels)
        if (band->Parent() == f.report && band->BandType() == btDetail) band->SetParent(&group);
    ASSERT_TRUE(f.report->Prepare());
    EXPECT_EQ(Printed("K"), (std::vector<std::string>{"K A-x", "K A-y", "K B-y", "K C-z"}));
    // without a data set the key is empty and the parse invoker is reset
    EXPECT_EQ(f.report->ParseInvoker(), nullptr);
}

}  // namespace
}  // namespace vrel::test
