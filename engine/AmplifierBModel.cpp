/*
 * Sets up and runs the current driver. prepare scales the nominal band-limit and coupling corners,
 * the headroom and the even-order term by one channel's tolerances. The shared band-limited-stage
 * helpers then do the reset, the state copying and the per-sample processing.
 */
#include "engine/AmplifierBModel.h"

#include "engine/BandLimitedStage.h"
#include "engine/NumericHelpers.h"

#include <cmath>

namespace zemdo::velkor
{

void AmplifierBModel::prepare (double sampleRate, const ChannelDNA& dna, bool invertEvenOrder) noexcept
{
    const double fs = sanitisedSampleRate (sampleRate);
    // Both corners are held between 0.01 Hz and 0.45 fs, whatever the tolerance scales.
    bandLimit.prepare (limitDriverCorner (nominalBandLimitHz * dna.lowPassScale, fs), fs, false);
    coupling.prepare (limitDriverCorner (nominalCouplingHz * dna.highPassScale, fs), fs, true);
    headroom = nominalHeadroom * dna.headroomScale;
    // Only the nominal even term changes sign, not the bias offset: a biasOffset of 0.002 gives
    // 0.012, or -0.008 when inverted.
    evenCoefficient =
        invertEvenOrder ? dna.biasOffset - nominalEvenCoefficient : dna.biasOffset + nominalEvenCoefficient;
    // The odd coefficient carries no tolerance.
    oddCoefficient = nominalOddCoefficient;
}

void AmplifierBModel::reset() noexcept
{
    detail::resetBandLimitedStage (*this);
}

void AmplifierBModel::copyStateFrom (const AmplifierBModel& other) noexcept
{
    detail::copyBandLimitedStageState (*this, other);
}

double AmplifierBModel::process (double input) noexcept
{
    return detail::processBandLimitedStage (*this, input);
}

} // namespace zemdo::velkor
