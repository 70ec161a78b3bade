/*
 * Declares as extern the constants that uTWConst.cpp defines, so every file that includes it
 * shares the one definition of each text instead of holding its own copy.
 */
#pragma once
// The workbench model's texts: node type names, messages and object-inspector captions.

#include <string>

namespace TwConst {

// Node type names.
extern const std::string SRule;
// The node type names are plain captions with no placeholder, shown as they are.
extern const std::string SGroup;
extern const std::string SScreen;
extern const std::string SScreenField;
extern const std::string SScreenId;
extern const std::string SScreenLink;
extern const std::string SHotSpot;
extern const std::string SNavigator;
extern const std::string SHTMLModel;
extern const std::string SHTMLPart;
extern const std::string SStyleClass;
extern const std::string SStyleProperty;
extern const std::string SStyle;
extern const std::string SStyleClassProperty;
extern const std::string SScript;

// Messages.
extern const std::string SValueOutOfRange;
extern const std::string SCantLoadTemplate; // one %s: the file name
extern const std::string SInvalidIndex;
extern const std::string SInvalidName;   // one %s: the name
extern const std::string SDuplicateName; // one %s: the name
// STextNotKept is a full sentence with no placeholder; of the messages, only the three marked
// above take an argument.
extern const std::string STextNotKept;

// Object-inspector group caption and aliases ("Property=Caption").
extern const std::string SHTMLModelsDirectory;
// Each SAlias text is "Property=Caption", property name first. The same property can sit in more
// than one pair, as DefaultIntegerValue does in SAliasDefaultIntegerValue and SAliasIntegerValue.
extern const std::string SAliasHTMLType;
extern const std::string SAliasTipo;
extern const std::string SAliasDefaultIntegerValue;
extern const std::string SAliasDefaultBooleanValue;
extern const std::string SAliasDefaultStringValue;
extern const std::string SAliasStyle;
extern const std::string SAliasStyleClass;
extern const std::string SAliasIntegerValue;
extern const std::string SAliasBooleanValue;
extern const std::string SAliasStringValue;
extern const std::string SAliasStyleClassProperty;
extern const std::string SAliasHTMLDir;
extern const std::string SAliasDefaultASP;
extern const std::string SAliasDefaultHTML;
extern const std::string SAliasValue;
extern const std::string SAliasAsyncTime;
extern const std::string SAliasAttr;
extern const std::string SAliasMatchValue;
extern const std::string SAliasTestFlags;
extern const std::string SAliasTestFieldType;
extern const std::string SAliasActionField;
extern const std::string SAliasActionFieldData;
extern const std::string SAliasAidKey;
extern const std::string SAliasSetCursor;
extern const std::string SAliasTargetScreen;
extern const std::string SAliasNextNavigator;
extern const std::string SAliasEndScreen;
extern const std::string SAliasMaxPages;
extern const std::string SAliasScreenLink;
extern const std::string SAliasScreenLinks;
extern const std::string SAliasHTMLFile;
extern const std::string SAliasASPFile;
extern const std::string SAliasDesc;
extern const std::string SAliasCursorPos;
extern const std::string SAliasCol;
extern const std::string SAliasRow;
extern const std::string SAliasLen;

} // namespace TwConst
