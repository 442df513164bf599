// Where the e-mail road finds an invoice's XML and the event files beside
// it. Files are stored under the configured folder, in a month folder
// "YYYYMM" when monthly folders are on, with an "NFe" level when the literal
// is added; an event file is named by its type code, the access key and the
// two-digit sequence. The month folder of an invoice comes from its access
// key (characters 3 to 6: year and month of issue), so a key that is not 44
// digits with a month from 01 to 12 names no file at all.
#pragma once

#include <string>
#include <vector>

#include "platform/FileSystem.h"

namespace vrel {

// How a kind of file is laid out under its folder.
struct TFileLayout {
    std::string folder;
    bool monthly = false;   // month sub-folders
    bool literal = false;   // an "NFe" level before the file
};

// The month folder "20YYMM" of a sound key (44 digits, month 01 to 12);
// false and nothing written for any other key.
bool AccessKeyMonthFolder(const std::string& key, std::string& monthFolder);
// "YYYYMM" of the date.
std::string MonthFolderOf(TDateTime date);

// folder + "/" [+ month + "/"] [+ "NFe/"] + file.
std::string LayoutFileName(const TFileLayout& layout, const std::string& monthFolder, const std::string& file);
// The invoice XML: key + "-nfe.xml" in the key's month folder.
std::string InvoiceXmlFileName(const TFileLayout& layout, const std::string& key, const std::string& keyMonth);
// An event: eventCode + key + sequence + "-procEventoNFe.xml" in the given month folder.
std::string EventFileName(const TFileLayout& layout, const std::string& monthFolder, const std::string& eventCode,
                          const std::string& key, const std::string& sequence);

// The month folders an event of a key may be in, newest first: from the
// month of `now` back to the key's month, at most 24. Only the current one
// when the key's month lies in the future.
std::vector<std::string> EventMonthFolders(const std::string& keyMonth, TDateTime now);

// The event file of a key: first the name in `preferredMonth` (the place the
// event is written in), then, with monthly folders, every month of
// EventMonthFolders. Empty when found nowhere.
std::string FindEventFile(const TFileLayout& layout, const std::string& preferredMonth, const std::string& eventCode,
                          const std::string& key, const std::string& sequence, const std::string& keyMonth,
                          TDateTime now);

// The PDF folder setting as the folder it always names: trimmed and ending
// in "/" (a blank setting stays blank). A folder whose last name has a dot
// ("pdf.v2") is a folder too: the printer is given this form, so it never
// takes that name for the PDF's own file name.
std::string PdfFolderPath(const std::string& setting);
// Where an invoice's DANFE is printed and found: PdfFolderPath(setting), the
// digits of the invoice's identifier (its access key) and "-nfe.pdf", the
// name the DANFE printer gives the file in that folder.
std::string DanfePdfFileName(const std::string& setting, const std::string& infNFeID);
// Why no PDF can be written in the PDF folder (it cannot be made, or a new
// file in it cannot be written and flushed: a full disk, a read-only or
// dangling folder); empty when one can. A folder with room for the probe's
// block but not for the DANFE is in trouble too: `failure`, the print's
// own error, naming a full disk, a quota or a read-only file system says so.
// A PDF that failed while this is empty failed for its invoice's own reason.
std::string PdfFolderTrouble(const std::string& setting, const std::string& failure = {});

// Event type codes and sequences of the files the road attaches.
inline constexpr const char* kCancellationEventCode = "110111";
inline constexpr const char* kCorrectionLetterEventCode = "110110";

}  // namespace vrel
