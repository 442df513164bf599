/*
 * Composes the caption of a system-information label by putting a value from the running report
 * into the label's template text. While the report is being prepared, ComposeCaption finds a
 * source among the label's parents, turns the chosen item into text and fills the "#" marks of the
 * template; otherwise it shows a friendly name or the item's name in parentheses. The template's
 * part before "|" is the visible text, and the part after it holds the two alternatives for the
 * junction and mend items. Changing the item or the template updates the caption.
 */
#include "report/RLSystemInfo.h"

#include "platform/FormatDateTime.h"
#include "platform/Text.h"
#include "report/RLConsts.h"
#include "report/RLReport.h"
#include "report/RLUtils.h"

namespace vrel {

namespace {

// Indexed by the numeric value of TRLInfoType, so the order must match the enumeration: itDate is
// 1 and finds "Date". A new item needs its name at the same position.
constexpr const char* kInfoNames[] = {"CarbonCopy", "Date", "DetailCount", "FullDate", "Hour", "Junction",
                                      "LastPageNumber", "Mend", "Now", "PageNumber", "PagePreview", "Title",
                                      "RecNo", "CopyNo"};

// The two texts of the section after the first "|" (up to a second "|"),
// split at the first ";".
std::pair<std::string, std::string> TwoTexts(const std::string& text) {
    // For "#|more;end" the section is "more;end" and the result is "more" and "end". Without a
    // semicolon the second text is empty, which the callers replace by their default.
    const std::string section = GetDelimitedField(text, 2, "|");
    const auto semicolon = section.find(';');
    if (semicolon == std::string::npos) return {section, std::string()};
    return {section.substr(0, semicolon), section.substr(semicolon + 1)};
}

}  // namespace

const char* InfoTypeName(TRLInfoType type) { return kInfoNames[static_cast<int>(type)]; }

// The first report of a chain has the plain name; position 2 gives "LastPageNumber_2", which keeps
// the page counts of chained reports apart.
std::string LastPageNumberMacro(int chainPosition) {
    return chainPosition <= 0 ? "LastPageNumber" : "LastPageNumber_" + std::to_string(chainPosition);
}

TRLCustomSystemInfo::TRLCustomSystemInfo(TComponent* owner) : TRLCustomLabel(owner) { UpdateCaption(); }

void TRLCustomSystemInfo::SetInfo(TRLInfoType value) {
    if (value == info_) return;
    info_ = value;
    UpdateCaption();
}

void TRLCustomSystemInfo::SetText(const std::string& value) {
    if (value == text_) return;
    text_ = value;
    UpdateCaption();
}

// Climbs from the label and stops at the first control that is a source itself or at the nearest
// report. A source made by the report belongs to `owned`, so the returned pointer is valid only as
// long as the caller keeps that variable.
IRLSystemInfoSource* TRLCustomSystemInfo::Source(std::unique_ptr<IRLSystemInfoSource>& owned) const {
    for (TRLControl* c = Parent(); c; c = c->Parent()) {
        if (auto* source = dynamic_cast<IRLSystemInfoSource*>(c)) return source;
        if (auto* report = ControlCast<TRLCustomReport>(c)) {
            owned = report->SystemInfoFor(*this);
            return owned.get();
        }
    }
    return nullptr;
}

// PrintEndTextOnNextReport selects the condition for the end text: a following report in the
// chain, or the closing of the chain's last report. Each text falls back to its localized default
// separately.
std::string TRLCustomSystemInfo::JunctionText(const IRLSystemInfoSource& source) const {
    auto [continuation, end] = TwoTexts(text_);
    if (continuation.empty()) continuation = ActiveLocaleStrings().LS_PageBreakStr;
    if (end.empty()) end = ActiveLocaleStrings().LS_ReportEndStr;
    const bool ending = PrintEndTextOnNextReport ? source.NextReportFollows() : source.LastReportClosing();
    return ending ? end : continuation;
}

std::string TRLCustomSystemInfo::MendText(const IRLSystemInfoSource& source) const {
    auto [first, second] = TwoTexts(text_);
    if (first.empty()) first = ActiveLocaleStrings().LS_PageMendStr;
    // With no second text, a pager that has no details yet gets the mark that makes ComposeCaption
    // return an empty caption.
    if (second.empty()) second = "^CLEAR";
    return source.DetailCount() <= 0 ? second : first;
}

std::string TRLCustomSystemInfo::ComposeCaption() {
    std::string value;
    if (IsPreparing()) {
        std::unique_ptr<IRLSystemInfoSource> owned;
        IRLSystemInfoSource* source = Source(owned);
        if (!source)
            throw ERLControlError(Cp1252ToUtf8(Utf8ToCp1252(ActiveLocaleStrings().LS_NotFoundStr + ": " + Name() +
                                                            ".ParentReport")));
        // The page count enters the caption as a macro in braces, not as a number.
        const std::string macro = "{" + LastPageNumberMacro(source->ChainPosition()) + "}";
        switch (info_) {
            case itCarbonCopy: value = std::to_string(source->CarbonCopyIndex() + 1); break;
            case itDate: value = DateToStr(source->ReportDateTime()); break;
            case itDetailCount: value = std::to_string(source->DetailCount()); break;
            case itFullDate: value = FormatDateTime(DefaultFormatSettings().LongDateFormat, source->ReportDateTime()); break;
            case itHour: value = TimeToStr(source->ReportDateTime()); break;
            case itJunction: value = JunctionText(*source); break;
            case itLastPageNumber: value = macro; break;
            case itMend: value = MendText(*source); break;
            // Reads the clock at each composition, whereas the date and hour items use the
            // report's own time and stay the same throughout it.
            case itNow: value = DateTimeToStr(Now()); break;
            case itPageNumber: value = std::to_string(source->PageNumber()); break;
            // The tab separates two pieces that fill two marks: on page 3 of the first report
            // "Page # of #" becomes "Page 3 of {LastPageNumber}".
            case itPagePreview: value = std::to_string(source->PageNumber()) + "\t" + macro; break;
            case itTitle: value = source->Title(); break;
            case itRecNo: value = std::to_string(source->RecNo()); break;
            case itCopyNo: value = std::to_string(source->CopyNo()); break;
        }
    } else if (!FriendlyName().empty()) {
        value = FriendlyName();
    } else if (info_ == itPagePreview) {
        value = std::string("(") + InfoTypeName(itPageNumber) + ")\t(" + InfoTypeName(itLastPageNumber) + ")";
    } else {
        value = std::string("(") + InfoTypeName(info_) + ")";
    }
    // The mark drops the whole caption, including the template's fixed text.
    if (value.find("^CLEAR") != std::string::npos) return std::string();
    std::string caption = text_.substr(0, text_.find('|'));
    for (const std::string& piece : SplitString(value, "\t")) {
        // Each piece takes the first mark still left, and a piece without a mark is appended:
        // "Page " with the value 3 gives "Page 3".
        const auto mark = caption.find('#');
        if (mark == std::string::npos) caption += piece;
        else caption.replace(mark, 1, piece);
    }
    return caption;
}

}  // namespace vrel
