// System-information labels: captions made from the running report (page
// numbers, the page count through a macro, dates, record numbers,
// continuation and end marks) within a template text.
#pragma once

#include <memory>
#include <string>

#include "platform/DateTime.h"
#include "report/RLLabel.h"

namespace vrel {

enum TRLInfoType : std::uint8_t {
    itCarbonCopy, itDate, itDetailCount, itFullDate, itHour, itJunction, itLastPageNumber, itMend, itNow,
    itPageNumber, itPagePreview, itTitle, itRecNo, itCopyNo
};
// Display name of an information type ("PageNumber", ...).
const char* InfoTypeName(TRLInfoType type);

// What the running report, its pager, band and skipper tell a system-information
// label. A control above the label may answer itself; otherwise the nearest
// report answers for the label (TRLCustomReport::SystemInfoFor).
class IRLSystemInfoSource {
public:
    virtual ~IRLSystemInfoSource() = default;
    virtual int CarbonCopyIndex() const = 0;  // of the parent band, from 0
    virtual TDateTime ReportDateTime() const = 0;
    virtual int DetailCount() const = 0;      // of the parent pager
    virtual int PageNumber() const = 0;
    virtual std::string Title() const = 0;
    virtual int RecNo() const = 0;
    virtual int CopyNo() const = 0;
    // Position of the report in its chain: 0 for the first.
    virtual int ChainPosition() const = 0;
    // A chained report follows this one.
    virtual bool NextReportFollows() const = 0;
    // The last report of the chain is closing.
    virtual bool LastReportClosing() const = 0;
};

// The page-count macro of a report at that chain position.
std::string LastPageNumberMacro(int chainPosition);

class TRLCustomSystemInfo : public TRLCustomLabel {
public:
    explicit TRLCustomSystemInfo(TComponent* owner = nullptr);
    std::string ClassName() const override { return "TRLSystemInfo"; }
    TRLInfoType Info() const { return info_; }
    void SetInfo(TRLInfoType value);
    const std::string& Text() const { return text_; }
    void SetText(const std::string& value);
    bool PrintEndTextOnNextReport = false;
    std::string ComposeCaption() override;

private:
    // The source of the label's values; `owned` keeps one made for it.
    IRLSystemInfoSource* Source(std::unique_ptr<IRLSystemInfoSource>& owned) const;
    std::string JunctionText(const IRLSystemInfoSource& source) const;
    std::string MendText(const IRLSystemInfoSource& source) const;

    TRLInfoType info_ = itDate;
    std::string text_;
};
using TRLSystemInfo = TRLCustomSystemInfo;

}  // namespace vrel
