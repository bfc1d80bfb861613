// The one application object of the program.
#include "kestrin_app.h"

CKestrinApp theApp;
