#pragma once
// The Core ML layer's names as the speech package uses them.
#include "platform/coreml/DomainError.h"
#include "platform/coreml/MLDictionaryFeatureProvider.h"
#include "platform/coreml/MLModel.h"
#include "platform/coreml/MLModelLoader.h"
#include "platform/coreml/MLMultiArray.h"

namespace murmurik {

using parlane::platform::DomainError;
using parlane::platform::MLBatchProvider;
using parlane::platform::MLComputeUnits;
using parlane::platform::MLDictionaryFeatureProvider;
using parlane::platform::MLFeatureDescription;
using parlane::platform::MLFeatureProvider;
using parlane::platform::MLFeatureType;
using parlane::platform::MLFeatureValue;
using parlane::platform::MLModel;
using parlane::platform::MLModelConfiguration;
using parlane::platform::MLModelDescription;
using parlane::platform::MLModelLoader;
using parlane::platform::MLMultiArray;
using parlane::platform::MLMultiArrayConstraint;
using parlane::platform::MLMultiArrayDataType;
using parlane::platform::MLMultiArrayShapeConstraint;
using parlane::platform::MLPredictionOptions;
using parlane::platform::MLPredictionOutputs;
using Shape = MLMultiArray::Shape;

} // namespace murmurik
