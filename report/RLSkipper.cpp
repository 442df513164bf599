// Record iteration: the skipper walks the records of a data source or of its
// events, the sub-detail is a skipper inside a report, and the group prints
// its bands for runs of records with the same break key.
#include "platform/Text.h"
#include "report/RLConsts.h"
#include "report/RLReport.h"

namespace vrel {

// ---- TRLCustomSkipper ------------------------------------------------------------------

TRLCustomSkipper::TRLCustomSkipper(TComponent* owner) : TRLCustomPager(owner) { AddControlKind(ckSkipper); }

// The free notification is what lets Notification clear dataSource_ when the source is destroyed
// first. The old source's notification is removed before the pointer changes, and null is accepted
// and leaves the skipper without a source.
void TRLCustomSkipper::SetDataSource(TDataSource* value) {
    if (dataSource_ == value) return;
    if (dataSource_) RemoveFreeNotification(dataSource_);
    dataSource_ = value;
    if (value) FreeNotification(value);
}

void TRLCustomSkipper::Notification(TComponent* component, TOperation operation) {
    TRLCustomPager::Notification(component, operation);
    if (operation == opRemove && component == dataSource_) dataSource_ = nullptr;
}

// Gives null for a missing source, a source without a data set, and a closed data set alike, so
// callers test one pointer before touching records.
TRLDataSet* TRLCustomSkipper::ActiveDataSet() const {
    if (!dataSource_) return nullptr;
    TRLDataSet* set = dataSource_->DataSet();
    return set && set->Active() ? set : nullptr;
}

int TRLCustomSkipper::DataCount() {
    if (OnDataCount) {
        int count = 0;
        OnDataCount(*this, count);
        return count;
    }
    if (TRLDataSet* set = ActiveDataSet()) return set->RecordCount();
    return 0;
}

// A data source takes precedence: OnNeedData is asked only when none is set, even if the source's
// set is closed. With rrCurrentOnly the set is not moved and the answer is false.
bool TRLCustomSkipper::MoveToNextRecord() {
    bool more = false;
    if (dataSource_) {
        TRLDataSet* set = ActiveDataSet();
        if (RecordRange != rrCurrentOnly && set) {
            set->Next();
            more = !set->Eof();
        }
    } else if (OnNeedData) {
        OnNeedData(*this, more);
    }
    return more;
}

void TRLCustomSkipper::FireDataRecord(bool moreData) {
    // recNo_ is already the number of the record being offered, so with RangeCount 3 the records 1
    // to 3 pass and number 4 ends the data.
    if (RecordRange == rrNextN && recNo_ > RangeCount) moreData = false;
    dataEof_ = !moreData;
    // Reset before the handler runs, so an action chosen for one record does not carry over to the
    // next.
    recordAction_ = raUseIt;
    if (OnDataRecord) OnDataRecord(*this, recNo_, copyNo_, dataEof_, recordAction_);
}

void TRLCustomSkipper::DataFirst() {
    recNo_ = 1;
    copyNo_ = 1;
    bool more = false;
    if (dataSource_) {
        if (TRLDataSet* set = ActiveDataSet()) {
            // The other ranges start at the record where the data set already stands.
            if (RecordRange == rrAllRecords) set->First();
            more = !set->Eof();
        }
    } else if (OnNeedData) {
        OnNeedData(*this, more);
    }
    FireDataRecord(more);
    while (!dataEof_ && recordAction_ == raIgnoreIt) FireDataRecord(MoveToNextRecord());
    RecordMoved = false;
}

void TRLCustomSkipper::DataNext() {
    // Must run before FireDataRecord resets recordAction_. A retained record goes from copy 1 to
    // copy 2 under the same record number; the other actions start again at copy 1.
    copyNo_ = recordAction_ == raUseAndRetain ? copyNo_ + 1 : 1;
    // Ignored records take no number: if record 1 is used and the next one is ignored, the one
    // after it is offered as record 2.
    if (recordAction_ == raUseIt) ++recNo_;
    do {
        bool more = recordAction_ == raUseAndRetain || recordAction_ == raBlankAndRetain ? true : MoveToNextRecord();
        // Ends the data after one record even when the handler asked to retain it.
        if (RecordRange == rrCurrentOnly) more = false;
        FireDataRecord(more);
    } while (!dataEof_ && recordAction_ == raIgnoreIt);
    RecordMoved = true;
}

void TRLCustomSkipper::PrintSelf() {
    TRLCustomReport& report = RequestParentReport(*this);
    TRLCustomPager& parent = RequestParentPager(*this);
    // Without the test for printed bands, a break before the first band would leave an empty page.
    if (PageBreaking == pbBeforePrint && report.DataBandPrinted() > 0) {
        parent.InternalNewPage(this, !parent.CanBreakPage());
        ComputePrintPosition();
    }
    BeginDoc();
    DataFirst();
    while (!DataEof() && !report.Canceled()) {
        RecordMoved = false;
        PrintDetails();
        // A group among the details advances this skipper itself through DataNext, which sets
        // RecordMoved. Moving again here would skip the first record of the next group.
        if (!RecordMoved) DataNext();
    }
    EndDoc();
    if (PageBreaking == pbAfterPrint) report.InvalidatePage();
}

// ---- TRLCustomSubDetail -------------------------------------------------------------------

TRLCustomSubDetail::TRLCustomSubDetail(TComponent* owner) : TRLCustomSkipper(owner) {
    AddControlKind(ckSubDetail);
    SetAutoTrunc(true);
    SetHeight(64);
}

void TRLCustomSubDetail::SetPositioning(TRLBandType value) {
    if (value == positioning_) return;
    positioning_ = value;
    Realign();
}

// ---- TRLCustomGroup ------------------------------------------------------------------------

TRLCustomGroup::TRLCustomGroup(TComponent* owner) : TRLCustomPager(owner) {
    AddControlKind(ckGroup);
    SetAutoTrunc(true);
    SetHeight(64);
}

// Fields and formula exclude each other: a non-empty value here clears the formula, while an empty
// one leaves it alone.
void TRLCustomGroup::SetDataFields(const std::string& value) {
    dataFields_ = value;
    if (!value.empty()) dataFormula_.clear();
}

void TRLCustomGroup::SetDataFormula(const std::string& value) {
    dataFormula_ = value;
    if (!value.empty()) dataFields_.clear();
}

TRLCustomGroup* TRLCustomGroup::ParentGroup() const {
    for (TRLControl* c = Parent(); c; c = c->Parent()) {
        if (auto* group = ControlCast<TRLCustomGroup>(c)) return group;
        if (c->HasKind(ckSkipper)) return nullptr;  // groups of an outer skipper do not count
    }
    return nullptr;
}

// The key is the formula's text or the joined texts of the listed fields. It is empty without an
// active data set, and blank names, as in "A;;B", are passed over.
std::string TRLCustomGroup::GetKey() {
    TRLDataSet* set = RequestParentSkipper(*this).ActiveDataSet();
    if (!set) return std::string();
    if (!dataFormula_.empty()) return RequestParentReport(*this).Parse(this, dataFormula_).AsString();
    std::string key;
    for (const std::string& raw : SplitString(dataFields_, ";")) {
        const std::string name = Trim(raw);
        if (name.empty()) continue;
        if (!set->HasField(name))
            throw ERLControlError(Cp1252ToUtf8(Utf8ToCp1252(ActiveLocaleStrings().LS_NotFoundStr + ": " + Name() +
                                                            ".DataField \"" + name + "\"")));
        key += set->FieldText(name);
    }
    return key;
}

// Comparing also stores the new key, so a second call on the same record reports no break. A
// disabled group passes the question to its outer group, whose broken_ and lastKey_ change with
// it; OnGetBreak replaces the key comparison.
bool TRLCustomGroup::CheckBreak() {
    if (!Enabled) {
        TRLCustomGroup* outer = ParentGroup();
        broken_ = outer ? outer->CheckBreak() : false;
        return broken_;
    }
    if (OnGetBreak) {
        bool broken = false;
        OnGetBreak(*this, broken);
        broken_ = broken;
        return broken_;
    }
    const std::string key = GetKey();
    broken_ = key != lastKey_;
    lastKey_ = key;
    return broken_;
}

void TRLCustomGroup::PrintSelf() {
    TRLCustomReport& report = RequestParentReport(*this);
    TRLCustomPager& parent = RequestParentPager(*this);
    TRLCustomSkipper& skipper = RequestParentSkipper(*this);
    if (PageBreaking == pbBeforePrint && report.DataBandPrinted() > 0) {
        parent.InternalNewPage(this, !parent.CanBreakPage());
        ComputePrintPosition();
    }
    BeginDoc();
    lastKey_ = GetKey();
    bool first = true;
    while (!skipper.DataEof() && !report.Canceled()) {
        broken_ = false;
        // The first record is not tested, as it defines the run. For keys A, A, B the loop leaves
        // with the skipper standing on B and RecordMoved still true from DataNext, so the
        // enclosing skipper does not step over B. That is why RecordMoved is reset only after this
        // test.
        if (!first && CheckBreak()) break;
        first = false;
        skipper.RecordMoved = false;
        PrintDetails();
        // A disabled inner group may have run this group's CheckBreak while the details printed.
        // The key is then already stored and a new check would miss the break, so the flag is read
        // instead.
        if (broken_) break;
        if (!skipper.RecordMoved) skipper.DataNext();
    }
    EndDoc();
    if (PageBreaking == pbAfterPrint) report.InvalidatePage();
}

// Passes the detail on to the enclosing pager, so it reaches that pager's own computation as well
// as the group's.
void TRLCustomGroup::ComputeDetail(TRLCustomControl* caller) {
    TRLCustomPager::ComputeDetail(caller);
    if (TRLCustomPager* parent = ParentPager()) parent->ComputeDetail(caller);
}

}  // namespace vrel
