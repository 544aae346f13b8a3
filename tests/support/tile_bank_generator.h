/// The example tile bank, as the tests name it.
#pragma once

#include "tools/example_bank/tile_bank_generator.h"

namespace KVTEST
{

using KVEXAMPLE::borderKindSamples;
using KVEXAMPLE::CExampleBankLayout;
using KVEXAMPLE::makeExampleTileBank;
using KVEXAMPLE::TAlphaSamples;
using KVEXAMPLE::transitionAlphaSamples;
using KVEXAMPLE::writeExampleTileBank;

} // namespace KVTEST
