// Placeholders that let the program link while a road is being built. Each
// block is removed, line by line, as its road's own file takes the handlers
// over.
#include "app/app_settings.h"
#include "app/mainwindow.h"

#include <QSettings>
