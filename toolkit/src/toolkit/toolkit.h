// Everything a view needs: the application, entities, windows, elements,
// styles, text, actions and key bindings, text input, the clipboard. Heavy third-party headers stay out of it.
#pragma once

#include "toolkit/action.h"
#include "toolkit/app.h"
#include "toolkit/canvas.h"
#include "toolkit/clipboard.h"
#include "toolkit/deferred.h"
#include "toolkit/div.h"
#include "toolkit/driver.h"
#include "toolkit/element.h"
#include "toolkit/image_element.h"
#include "toolkit/input_handler.h"
#include "toolkit/keymap.h"
#include "toolkit/painter.h"
#include "toolkit/platform/platform.h"
#include "toolkit/style.h"
#include "toolkit/svg_element.h"
#include "toolkit/text_element.h"
#include "toolkit/text_system.h"
#include "toolkit/view.h"
#include "toolkit/window.h"
