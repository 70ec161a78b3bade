#pragma once
// The engine asks its few questions (the connection editor, HTTP credentials) through
// hooks, so that a program without widgets needs none. The widget part of the library
// fills them when the application object is made; a program may call this itself.

void InstallOrvUiHooks();
