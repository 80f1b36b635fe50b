// The entry of ZOV Rudod: the toolkit's application start-up creates the
// application object, runs its initialisation (the main window), the message
// loop until a quit, then its shutdown.
#include "app/Application.h"

START_JUCE_APPLICATION(tw6::maker::Application)
