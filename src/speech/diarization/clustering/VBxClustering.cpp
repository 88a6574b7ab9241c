/*
 * Refines a warm-start labelling of T feature vectors into S speakers by variational Bayes. refine
 * turns the labels into one-hot responsibilities (gamma) and floors the PLDA psi variances, then
 * calls runVariationalBayes. That function smooths gamma and then repeats three steps: it computes
 * speaker posteriors (alpha, inverseL) from gamma, recomputes gamma and the weights pi from those
 * posteriors, and records an ELBO for the pass. It stops once the ELBO changes by less than the
 * tolerance. gamma lives in one row-major T×S buffer that gammaMap views, so the Eigen products
 * and the per-row loops write the same memory; refine then takes a per-frame argmax label and logs
 * the weights.
 */
#include "speech/diarization/clustering/VBxClustering.h"

#include "speech/recognizer/ASRError.h"
#include "speech/recognizer/AudioConverter.h"

#include <Eigen/Core>

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>

namespace murmurik {

namespace {

using RowMatrix = Eigen::Matrix<double, Eigen::Dynamic, Eigen::Dynamic, Eigen::RowMajor>;
using MatrixMap = Eigen::Map<RowMatrix>;
using Vector = Eigen::VectorXd;

// Per-dimension constant of the normal log density used in G below.
constexpr double log2Pi = 1.8378770664093453;

// False for zero, negatives, infinities and NaN (every comparison with NaN is false), so one test
// rejects every unusable normaliser.
bool positiveFinite(double z)
{
    return z > 0 && std::isfinite(z);
}

// Soft-max of one row in place after scaling; a degenerate sum gives a uniform row.
void smoothRow(double* row, std::int64_t S, double factor)
{
    // Subtracting the row maximum before exp keeps the largest term at exp(0) = 1, so nothing
    // overflows. With factor 7, a one-hot row [1, 0] becomes [7, 0], then [1, e^-7], about
    // [0.99909, 0.00091]; an all-zero row becomes uniform.
    double top = -std::numeric_limits<double>::infinity();
    for (std::int64_t s = 0; s < S; ++s) {
        row[s] *= factor;
        top = std::max(top, row[s]);
    }
    double z = 0;
    for (std::int64_t s = 0; s < S; ++s) {
        row[s] = std::exp(row[s] - top);
        z += row[s];
    }
    const double inverse = 1 / z;
    for (std::int64_t s = 0; s < S; ++s)
        row[s] = positiveFinite(z) ? row[s] * inverse : 1.0 / double(S);
}

void normaliseRow(double* row, std::int64_t S)
{
    double z = 0;
    for (std::int64_t s = 0; s < S; ++s)
        z += row[s];
    const double inverse = 1 / z;
    for (std::int64_t s = 0; s < S; ++s)
        row[s] = positiveFinite(z) ? row[s] * inverse : 1.0 / double(S);
}

// Each size must fit a non-negative 32-bit int; the sizes are checked one by one, not as products.
void checkRange(std::int64_t value, const char* name)
{
    if (value < 0 || value > std::numeric_limits<std::int32_t>::max())
        throw ASRError::processingFailed(std::string(name) + " exceeds supported range");
}

// Labels come out in ascending order, as std::map keeps them; labels 0, 0, 1, 2, 1 give "[0: 2, 1:
// 2, 2: 1]".
std::string histogramText(const std::map<int, std::int64_t>& counts)
{
    if (counts.empty())
        return "[:]";
    std::string text = "[";
    for (const auto& [label, count] : counts) {
        if (text.size() > 1)
            text += ", ";
        text += std::to_string(label) + ": " + std::to_string(count);
    }
    return text + "]";
}

} // namespace

VBxClustering::Inference VBxClustering::runVariationalBayes(const std::vector<std::vector<double>>& features,
                                                            std::int64_t T, std::int64_t D,
                                                            const std::vector<double>& psi, std::vector<double> gamma,
                                                            std::int64_t S, std::int64_t maxIterations,
                                                            double tolerance, double Fa, double Fb, double smoothing)
{
    checkRange(T, "VBx frame count");
    checkRange(S, "VBx speaker count");
    checkRange(D, "VBx feature dimension");
    if (std::int64_t(features.size()) != T || std::int64_t(psi.size()) != D || std::int64_t(gamma.size()) != T * S)
        throw ASRError::processingFailed("VBx arguments differ in size");
    // A short row would be read past its end.
    if (std::any_of(features.begin(), features.end(),
                    [&](const std::vector<double>& row) { return std::int64_t(row.size()) != D; }))
        throw ASRError::processingFailed("VBx feature rows differ in length");

    // Warm-start rows become softmaxes of smoothing times the given values; normaliseRow then
    // rescales each row to sum 1, turning a row with a zero or non-finite sum uniform.
    for (std::int64_t t = 0; t < T; ++t)
        smoothRow(gamma.data() + t * S, S, smoothing);
    for (std::int64_t t = 0; t < T; ++t)
        normaliseRow(gamma.data() + t * S, S);
    // Speaker weights start uniform; with S = 4 each is 0.25.
    std::vector<double> pi(std::size_t(S), 1.0 / double(S));

    Vector phi(D), scale(D);
    for (std::int64_t d = 0; d < D; ++d) {
        // psi at or below 1e-12 is raised to 1e-12, so the square root and the precision terms
        // stay positive.
        phi[d] = psi[std::size_t(d)] > 1e-12 || std::isnan(psi[std::size_t(d)]) ? psi[std::size_t(d)] : 1e-12;
        scale[d] = std::sqrt(phi[d]);
    }
    RowMatrix rho(T, D);
    Vector G(T);
    // rho rows are the features scaled per dimension by sqrt(phi); G[t] depends only on the frame
    // and enters every speaker's score for it.
    for (std::int64_t t = 0; t < T; ++t) {
        const auto& x = features[std::size_t(t)];
        double squares = 0;
        for (std::int64_t d = 0; d < D; ++d) {
            rho(t, d) = x[std::size_t(d)] * scale[d];
            squares += x[std::size_t(d)] * x[std::size_t(d)];
        }
        G[t] = -0.5 * (double(D) * log2Pi + squares);
    }

    // Every work array once, before the iterations.
    MatrixMap gammaMap(gamma.data(), T, S);
    Vector counts(S), ones = Vector::Ones(T), piSums(S), m(S), logPi(S), row(S), ell(T);
    RowMatrix inverseL(S, D), gammaRho(S, D), alpha(S, D), logP(T, S);
    // At least one slot, so the buffer is never sized zero. If maxIterations <= 0, run stays 0 and
    // the result is the smoothed warm start with uniform weights and no ELBO.
    std::vector<double> elbos(std::size_t(std::max<std::int64_t>(maxIterations, 1)));
    // Fa/Fb scales both the speaker statistics and the precisions; with the community settings
    // 0.07 and 0.8 it is 0.0875.
    const double ratio = Fa / Fb;
    double previous = -std::numeric_limits<double>::max();
    std::int64_t run = 0;

    for (std::int64_t i = 0; i < maxIterations; ++i) {
        // Soft count per speaker: the column sums of gamma.
        counts.noalias() = gammaMap.transpose() * ones;
        for (std::int64_t s = 0; s < S; ++s)
            for (std::int64_t d = 0; d < D; ++d) {
                // inverseL(s, d) is the posterior variance of speaker s's latent in dimension d, 1
                // / (1 + (Fa/Fb) N_s phi_d); a speaker with N_s = 0 keeps variance 1. A q at or
                // below 1e-12 gives 1e12 instead of a division.
                const double q = ratio * counts[s] * phi[d] + 1;
                inverseL(s, d) = q <= 1e-12 ? 1e12 : 1 / q;
            }
        gammaRho.noalias() = gammaMap.transpose() * rho;
        // alpha, the posterior mean, is Fa/Fb times the responsibility-weighted sum of rho, shrunk
        // by the variance.
        alpha = gammaRho.cwiseProduct(inverseL) * ratio;
        // m[s] is the expected phi-weighted squared norm of the latent: squared mean plus
        // variance, per dimension.
        for (std::int64_t s = 0; s < S; ++s) {
            double sum = 0;
            for (std::int64_t d = 0; d < D; ++d)
                sum += (alpha(s, d) * alpha(s, d) + inverseL(s, d)) * phi[d];
            m[s] = sum;
        }
        // logP(t, s) = Fa (rho_t · alpha_s − m_s / 2 + G_t), the Fa-scaled expected log-likelihood
        // of frame t under speaker s.
        logP.noalias() = rho * alpha.transpose();
        for (std::int64_t t = 0; t < T; ++t)
            for (std::int64_t s = 0; s < S; ++s)
                logP(t, s) = Fa * (logP(t, s) + -0.5 * m[s] + G[t]);
        // Weights are floored at 1e-8 before the log, so a speaker whose weight reached 0 scores
        // about −18.42 instead of −infinity.
        for (std::int64_t s = 0; s < S; ++s)
            logPi[s] = std::log(std::max(pi[std::size_t(s)], 1e-8));

        // Per-frame log-sum-exp: the new gamma row is the softmax of logP + logPi and ell[t] is
        // the log of its normaliser; a zero or non-finite sum gives a uniform row and ell[t] =
        // top.
        for (std::int64_t t = 0; t < T; ++t) {
            double top = -std::numeric_limits<double>::infinity();
            for (std::int64_t s = 0; s < S; ++s) {
                row[s] = logP(t, s) + logPi[s];
                top = std::max(top, row[s]);
            }
            double z = 0;
            for (std::int64_t s = 0; s < S; ++s) {
                row[s] = std::exp(row[s] - top);
                z += row[s];
            }
            if (positiveFinite(z)) {
                const double inverse = 1 / z;
                for (std::int64_t s = 0; s < S; ++s)
                    gammaMap(t, s) = row[s] * inverse;
                ell[t] = top + std::log(z);
            } else {
                for (std::int64_t s = 0; s < S; ++s)
                    gammaMap(t, s) = 1.0 / double(S);
                ell[t] = top;
            }
        }

        // New weights are gamma's column sums over their total; sums [6, 2] give [0.75, 0.25].
        piSums.noalias() = gammaMap.transpose() * ones;
        const double z = piSums.sum();
        for (std::int64_t s = 0; s < S; ++s)
            pi[std::size_t(s)] = positiveFinite(z) ? piSums[s] * (1 / z) : 1.0 / double(S);

        // Frame evidence plus Fb/2 times, for each latent dimension, log variance − variance −
        // squared mean + 1: the negative divergence from a unit prior, summed over S·D terms.
        const double elbo = ell.sum() +
            (Fb / 2) * (inverseL.array().log().sum() - inverseL.sum() - alpha.array().square().sum() + double(S * D));
        elbos[std::size_t(i)] = elbo;
        run = i + 1;
        // Stops when two consecutive ELBOs differ by less than the tolerance, so at least two
        // passes run when maxIterations allows; −1000.00005 after −1000.0 with tolerance 1e-4
        // stops.
        if (i >= 1 && std::fabs(elbo - previous) < tolerance)
            break;
        previous = elbo;
    }
    // Keeps only the passes actually run.
    elbos.resize(std::size_t(run));
    return {std::move(gamma), std::move(pi), std::move(elbos)};
}

VBxOutput VBxClustering::refine(const std::vector<std::vector<double>>& features, const std::vector<int>& labels) const
{
    VBxOutput output;
    const auto T = std::int64_t(features.size());
    // No frames gives an empty output before the signpost interval opens.
    if (T == 0)
        return output;
    // D comes from the first row; any row of another length makes runVariationalBayes throw, and
    // the warm start is returned.
    const auto D = std::int64_t(features.front().size());
    if (D == 0) {
        logger.error("VBx received empty feature vectors");
        return output;
    }
    auto interval = signposter.beginInterval("VBx Clustering Algorithm");

    // A psi of the wrong length is replaced by ones, giving every dimension unit variance.
    std::vector<double> psi = pldaTransform.psi();
    if (std::int64_t(psi.size()) != D) {
        logger.warning("PLDA psi dimension (" + std::to_string(psi.size()) + ") mismatches rho dimension (" +
                       std::to_string(D) + "); falling back to identity");
        psi.assign(std::size_t(D), 1.0);
    }

    // Only labels that have a frame count; frames past the labels start with all-zero rows, which
    // the smoothing turns uniform.
    const std::size_t labelled = std::min(labels.size(), std::size_t(T));
    std::map<int, std::int64_t> histogram;
    for (std::size_t j = 0; j < labelled; ++j)
        ++histogram[labels[j]];
    // S is the number of distinct labels, and 1 when there are none.
    const auto S = std::max<std::int64_t>(std::int64_t(histogram.size()), 1);
    logger.debug("VBx warm start clusters: " + std::to_string(S) + " histogram: " + histogramText(histogram));

    // Without labels every entry is 1/S; otherwise each labelled row is one-hot at its label
    // clamped into [0, S − 1].
    std::vector<double> initial(std::size_t(T * S), labelled == 0 ? 1.0 / double(S) : 0.0);
    for (std::size_t j = 0; j < labelled; ++j) {
        const auto c = std::clamp<std::int64_t>(labels[j], 0, S - 1);
        initial[j * std::size_t(S) + std::size_t(c)] = 1.0;
    }

    Inference result;
    try {
        result = runVariationalBayes(features, T, D, psi, initial, S, config.vbx.maxIterations,
                                     config.vbx.convergenceTolerance, config.clustering.warmStartFa,
                                     config.clustering.warmStartFb, 7.0);
    } catch (const std::exception& error) {
        logger.error(std::string("VBx failed to prepare BLAS arguments: ") + error.what());
        // initial was passed as an lvalue, so the inference worked on a copy and the unsmoothed
        // warm start is still intact here; weights fall back to uniform and no ELBO is reported.
        result = {std::move(initial), std::vector<double>(std::size_t(S), 1.0 / double(S)), {}};
    }

    std::vector<std::int64_t> hard(std::size_t(T), 0);
    output.gamma.reserve(std::size_t(T));
    for (std::int64_t t = 0; t < T; ++t) {
        const double* row = result.gamma.data() + t * S;
        output.gamma.emplace_back(row, row + S);
        // Hard label is the first largest non-NaN responsibility (strict > keeps the earlier
        // speaker on ties); a row of all NaN gives speaker 0.
        std::int64_t best = -1;
        for (std::int64_t s = 0; s < S; ++s)
            if (!std::isnan(row[s]) && (best < 0 || row[s] > row[best]))
                best = s;
        hard[std::size_t(t)] = std::max<std::int64_t>(best, 0);
    }
    if (!result.pi.empty()) {
        const auto [low, high] = std::minmax_element(result.pi.begin(), result.pi.end());
        logger.debug("VBx mixture weights – min: " + shortestDecimal(*low) + ", max: " + shortestDecimal(*high) +
                     ", count: " + std::to_string(S));
    } else {
        logger.debug("VBx mixture weights unavailable");
    }
    signposter.endInterval(interval);
    output.pi = std::move(result.pi);
    // One labelling, holding one label per frame.
    output.hardClusters = {std::move(hard)};
    output.numClusters = S;
    output.elbos = std::move(result.elbos);
    return output;
}

} // namespace murmurik
