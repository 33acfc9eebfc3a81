// Document kinds whose requests are not built yet.
#include "app/tmorvex.h"

void TMORVEX::request_gutschriften() {}
void TMORVEX::request_mahnungen() {}
