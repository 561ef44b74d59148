// The header reader's source unit, named in every memory request it makes.
#pragma once

#define FIT_UNIT_IO L".\\Common\\Io"
