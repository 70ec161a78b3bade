#include "uOrvPrintConst.h"

namespace {

const std::string kNone("\xFF\xFF", 2);

} // namespace

const std::array<const char*, 13> aPICPapers = {"*NONE", "*MFRTYPMDL", "*LETTER", "*LEGAL", "*EXECUTIVE", "*A4",  "*A5",
                                                "*B5",   "*CONT80",    "*CONT132", "*A3",   "*B4",         "*LEDGER"};
const std::array<std::string, 12> aPICPaperValues = {
    std::string(1, '\x00'), "\x02\x01", "\x02\x02", "\x02\x03", "\x04", "\x05", "\x06", "\x07", "\x08", "\x0E", "\x0F", "\x10"};

const std::array<const char*, 8> aPICEnvelops = {"*NONE", "*MFRTYPMDL", "*B5", "*MONARCH", "*NUMBER9", "*NUMBER10", "*C5", "*DL"};
const std::array<std::string, 7> aPICEnvelopValues = {std::string(1, '\x00'), "\x06", "\x09", "\x0A", "\x0B", "\x0C", "\x0D"};

const std::array<const char*, 23> aPICPrinterTypes = {
    "*NONE",  "*HPII",  "*HPIID", "*HPIIP", "*HPIII", "*HPIIID", "*HPIIIP",  "*HPIIISI", "*HP4",     "*HP5",     "*HP5SI", "*HP6",
    "*HP310", "*HP320", "*HP500", "*HP520", "*HP540", "*HP550C", "*HP560C", "*HPPAINT", "*EPFX850", "*EPFX870", "*WSCST"};

const std::array<const char*, 3> SuccessResponseCodes = {"I901", "I902", "I906"};
const std::array<const char*, 3> SuccessResponseMessages = {
    "Virtual device has less function than source device",
    "Session successfully started",
    "Automatic sign-on requested, but not allowed. Session still allowed; a sign-on screen will be coming.",
};

const std::array<const char*, 26> ErrorResponseCodes = {"2702", "2703", "2777", "8901", "8902", "8903", "8906",
                                                        "8907", "8910", "8916", "8917", "8918", "8920", "8921",
                                                        "8922", "8923", "8925", "8928", "8929", "8930", "8934",
                                                        "8935", "8936", "8937", "8940", "I904"};
const std::array<const char*, 26> ErrorResponseMessages = {
    "Device description not found.",
    "Controller description not found.",
    "Damaged device description.",
    "Device not varied on.",
    "Device not available.",
    "Device not valid for session.",
    "Session initiation failed.",
    "Session failure.",
    "Controller not valid for session.",
    "No matching device found.",
    "Not authorized to object.",
    "Job canceled.",
    "Object partially damaged.",
    "Communications error.",
    "Negative response received.",
    "Start-up record built incorrectly.",
    "Creation of device failed.",
    "Change of device failed.",
    "Vary on or vary off failed.",
    "Message queue does not exist.",
    "Start-up for S/36 WSF received.",
    "Session rejected.",
    "Security failure on session attempt.",
    "Automatic sign-on rejected.",
    "Automatic configuration failed or not allowed.",
    "Source system at incompatible release.",
};

std::string PaperValue(int Index)
{
    return Index >= 1 && Index <= static_cast<int>(aPICPaperValues.size()) ? aPICPaperValues[static_cast<size_t>(Index - 1)] : kNone;
}

std::string EnvValue(int Index)
{
    return Index >= 1 && Index <= static_cast<int>(aPICEnvelopValues.size()) ? aPICEnvelopValues[static_cast<size_t>(Index - 1)] : kNone;
}
