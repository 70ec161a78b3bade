/*
 * Defines the texts that uTWConst.h declares: the captions for each kind of model node, the error
 * messages, and the object-inspector captions. Each is a namespace-scope std::string built during
 * dynamic initialization. Reading one from another file's static initializer therefore has no
 * guaranteed order relative to this file, so read them only from code that runs after start-up.
 */
#include "uTWConst.h"

namespace TwConst {

// Each name holds the text a person reads, which can differ from its identifier: SStyle reads
// "Plug-in", SStyleClass "Plug-in Reference" and SStyleClassProperty "Parameter".
const std::string SRule = "Rule";
const std::string SGroup = "Group";
const std::string SScreen = "Screen";
const std::string SScreenField = "screen field";
const std::string SScreenId = "screen identification";
const std::string SScreenLink = "Screen Action";
const std::string SHotSpot = "HotSpot";
const std::string SNavigator = "Navigator";
const std::string SHTMLModel = "HTML Model";
const std::string SHTMLPart = "HTML Part";
const std::string SStyleClass = "Plug-in Reference";
const std::string SStyleProperty = "Plug-in parameter";
const std::string SStyle = "Plug-in";
const std::string SStyleClassProperty = "Parameter";
const std::string SScript = "Script";

// SCantLoadTemplate, SInvalidName and SDuplicateName each hold one %s for the caller to fill in
// printf style; the other messages are complete as they stand.
const std::string SValueOutOfRange = "Value out of range";
const std::string SCantLoadTemplate = "Can't load template file \"%s\"";
const std::string SInvalidIndex = "Invalid index";
const std::string SInvalidName = "''%s'' is not a valid component name";
const std::string SDuplicateName = "A component named %s already exists";
const std::string STextNotKept =
    "A template keeps its text in Windows-1252, and the text typed has letters outside it. The value stays as it was.";

// SHTMLModelsDirectory is a bare caption, while every SAlias text below joins a property name and
// its caption with '=', property first.
const std::string SHTMLModelsDirectory = "HTML Models Directory";
const std::string SAliasHTMLType = "HTMLType=HTML Field Type";
const std::string SAliasTipo = "Tipo=Property Type";
const std::string SAliasDefaultIntegerValue = "DefaultIntegerValue=Default Value";
const std::string SAliasDefaultBooleanValue = "DefaultBooleanValue=Default Value";
const std::string SAliasDefaultStringValue = "DefaultStringValue=Default Value";
const std::string SAliasStyle = "Style=Plug-in";
const std::string SAliasStyleClass = "StyleClass=Plug-in Reference";
// These three reuse the property names of the SAliasDefault…Value entries above with the shorter
// caption "Value". So DefaultIntegerValue, DefaultBooleanValue and DefaultStringValue each appear
// in two pairs, one captioned "Default Value" and one "Value".
const std::string SAliasIntegerValue = "DefaultIntegerValue=Value";
const std::string SAliasBooleanValue = "DefaultBooleanValue=Value";
const std::string SAliasStringValue = "DefaultStringValue=Value";
const std::string SAliasStyleClassProperty = "StyleClassProperty=Parameter";
const std::string SAliasHTMLDir = "HTMLDir=HTML Directory";
const std::string SAliasDefaultASP = "DefaultASP=Default Script";
const std::string SAliasDefaultHTML = "DefaultHTML=Default HTML";
const std::string SAliasValue = "Value=Text";
const std::string SAliasAsyncTime = "AsyncTime=Wait-for-target time";
const std::string SAliasAttr = "Attr=Attributes";
const std::string SAliasMatchValue = "MatchValue=Match Value";
const std::string SAliasTestFlags = "TestFlags=Match Attributes";
const std::string SAliasTestFieldType = "TestFieldtype=Match Field";
const std::string SAliasActionField = "ActionField=Action Field";
const std::string SAliasActionFieldData = "ActionFieldData=Action Field Data";
const std::string SAliasAidKey = "AidKey=AID Key";
const std::string SAliasSetCursor = "SetCursor=Set Cursor Only";
const std::string SAliasTargetScreen = "TargetScreen=Target Screen";
const std::string SAliasNextNavigator = "NextNavigator=Next Navigator";
const std::string SAliasEndScreen = "EndScreen=End Screen";
const std::string SAliasMaxPages = "MaxPages=Loop Control";
const std::string SAliasScreenLink = "ScreenLink=Screen Action";
const std::string SAliasScreenLinks = "ScreenLinks=Screen-Action Names";
const std::string SAliasHTMLFile = "HTMLFile=HTML Filename";
const std::string SAliasASPFile = "ASPFile=External Script";
const std::string SAliasDesc = "Desc=Name";
const std::string SAliasCursorPos = "CursorPos=Cursor Position";
const std::string SAliasCol = "Col=Column Number";
const std::string SAliasRow = "Row=Row Number";
const std::string SAliasLen = "Len=Length";

} // namespace TwConst
