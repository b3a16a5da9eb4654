// A picture header that reaches up into the scan: the layer check refuses it.
#include "scan/orvane_doc.h"
