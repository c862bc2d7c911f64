/*
 * Switches network access off and on with persistent Windows Filtering Platform filters, which
 * stay in force after the calling process ends and after a restart. Block adds a loopback permit
 * and a block for each of four layers, Unblock deletes these filters, and Remove deletes the
 * sublayer and provider as well. Changes run inside one transaction, so a failure part-way leaves
 * the earlier state. No state is kept in memory: the objects are found again by fixed keys, which
 * therefore have to stay the same from one build to the next.
 */
#include "component/win32/wfp_network_filter.h"

#include <windows.h>
#include <fwpmu.h>

#include "common/base/win32/raii.h"

namespace vardel::component::win {

namespace {

// Layers and the condition field, as the platform defines them (MinGW's headers lack them).
constexpr GUID kLayerConnectV4 = {
    0xc38d57d1, 0x05a7, 0x4c33, {0x90, 0x4f, 0x7f, 0xbc, 0xee, 0xe6, 0x0e, 0x82}};
constexpr GUID kLayerConnectV6 = {
    0x4a72393b, 0x319f, 0x44bc, {0x84, 0xc3, 0xba, 0x54, 0xdc, 0xb3, 0xb6, 0xb4}};
constexpr GUID kLayerRecvAcceptV4 = {
    0xe1cd9fe7, 0xf4b5, 0x4273, {0x96, 0xc0, 0x59, 0x2e, 0x48, 0x7b, 0x86, 0x50}};
constexpr GUID kLayerRecvAcceptV6 = {
    0xa3b42c97, 0x9f04, 0x4672, {0xb8, 0x7e, 0xce, 0xe9, 0xc4, 0x83, 0x25, 0x7f}};
constexpr GUID kConditionFlags = {
    0x632ce23b, 0x5167, 0x435c, {0x86, 0xd7, 0xe9, 0x03, 0x68, 0x4a, 0xa8, 0x0c}};
constexpr UINT32 kFilterFlagPersistent = 0x00000001;
// On a block filter this makes the decision final, so that a permit from a lower-weight sublayer
// cannot override it.
constexpr UINT32 kFilterFlagClearActionRight = 0x00000008;
constexpr UINT32 kSublayerFlagPersistent = 0x00000001;
constexpr UINT32 kProviderFlagPersistent = 0x00000001;

// Our own keys: provider {5C1E0A3B-7D44-4F0E-9A61-3B2C8E7D1A01}, sublayer ...02, and one key per
// (layer, block or loopback permit) filter, ...10 to ...17.
constexpr GUID kProvider = {
    0x5c1e0a3b, 0x7d44, 0x4f0e, {0x9a, 0x61, 0x3b, 0x2c, 0x8e, 0x7d, 0x1a, 0x01}};
constexpr GUID kSublayer = {
    0x5c1e0a3b, 0x7d44, 0x4f0e, {0x9a, 0x61, 0x3b, 0x2c, 0x8e, 0x7d, 0x1a, 0x02}};
// Only the last byte varies: index 0 gives 0x10 and index 7 gives 0x17. Another numbering would
// leave filters that are already installed out of reach of DeleteFilters.
GUID FilterKey(int index) {
  GUID key = kProvider;
  key.Data4[7] = static_cast<unsigned char>(0x10 + index);
  return key;
}
// The order is part of the keys: filters 2n and 2n + 1 belong to entry n, and IsBlocked relies on
// the first entry.
const GUID* const kLayers[] = {&kLayerConnectV4, &kLayerConnectV6, &kLayerRecvAcceptV4,
                               &kLayerRecvAcceptV6};
// Four layers times two; it has to change together with kLayers.
constexpr int kFilterCount = 8;  // per layer: a loopback permit and a block

HResult FromWfp(DWORD rc) {
  if (rc == ERROR_SUCCESS) return kSOk;
  // WFP answers HRESULT-style codes (FWP_E_*) or Win32 errors.
  return (rc & 0x80000000u) ? static_cast<HResult>(rc)
                            : HResultFromWin32(static_cast<Win32Error>(rc));
}

class Session {
 public:
  HResult Open() {
    // Left zeroed, so the session is not a dynamic one, whose objects would vanish when the engine
    // handle closes.
    FWPM_SESSION0 session{};
    return FromWfp(::FwpmEngineOpen0(nullptr, RPC_C_AUTHN_WINNT, nullptr, &session, engine_.put()));
  }
  HANDLE get() const { return engine_.get(); }

 private:
  vardel::win::UniqueFwpmEngine engine_;
};

// Runs body in a WFP transaction: committed on success, aborted otherwise.
template <typename F>
HResult InTransaction(HANDLE engine, F&& body) {
  HResult hr = FromWfp(::FwpmTransactionBegin0(engine, 0));
  if (Failed(hr)) return hr;
  hr = body();
  if (Failed(hr)) {
    ::FwpmTransactionAbort0(engine);
    // The body's own error is returned, whatever the abort answered.
    return hr;
  }
  return FromWfp(::FwpmTransactionCommit0(engine));
}

// Lets an add be repeated. An object already there is kept as it is and not updated, so changed
// settings under an old key take effect only after a delete.
HResult IgnoreExisting(DWORD rc) {
  return rc == static_cast<DWORD>(FWP_E_ALREADY_EXISTS) ? kSOk : FromWfp(rc);
}

// Our provider (hosted by serviceName when given) and sublayer; what is there already stays.
HResult AddProviderAndSublayer(HANDLE engine, const wchar_t* serviceName) {
  FWPM_PROVIDER0 provider{};
  provider.providerKey = kProvider;
  provider.displayData.name = const_cast<wchar_t*>(L"Vardel");
  provider.flags = kProviderFlagPersistent;
  provider.serviceName = const_cast<wchar_t*>(serviceName);
  // The provider comes before the sublayer, which refers to it by key. Whichever call adds it
  // first settles its service name; Block passes none.
  HResult r = IgnoreExisting(::FwpmProviderAdd0(engine, &provider, nullptr));
  if (Failed(r)) return r;
  FWPM_SUBLAYER0 sublayer{};
  sublayer.subLayerKey = kSublayer;
  sublayer.displayData.name = const_cast<wchar_t*>(L"Vardel Internet off");
  sublayer.flags = kSublayerFlagPersistent;
  sublayer.providerKey = const_cast<GUID*>(&kProvider);
  // The highest weight there is, so this sublayer is evaluated ahead of those with a lower one.
  sublayer.weight = 0xFFFF;
  return IgnoreExisting(::FwpmSubLayerAdd0(engine, &sublayer, nullptr));
}

}  // namespace

// Adds no filter, so traffic is unaffected until Block.
HResult InstallWfpProvider(const wchar_t* serviceName) {
  Session session;
  HResult hr = session.Open();
  if (Failed(hr)) return hr;
  return InTransaction(session.get(),
                       [&] { return AddProviderAndSublayer(session.get(), serviceName); });
}

HResult IsWfpProviderInstalled(bool* installed) {
  Session session;
  HResult hr = session.Open();
  if (Failed(hr)) return hr;
  vardel::win::UniqueFwpmPtr<FWPM_PROVIDER0> provider;
  DWORD rc = ::FwpmProviderGetByKey0(session.get(), &kProvider, provider.put());
  // A missing object is an answer and not an error. Other codes are returned and leave *installed
  // untouched.
  if (rc != ERROR_SUCCESS && rc != static_cast<DWORD>(FWP_E_PROVIDER_NOT_FOUND)) return FromWfp(rc);
  // Kept apart because rc is reused for the sublayer, and both must be there.
  const bool hasProvider = rc == ERROR_SUCCESS;
  vardel::win::UniqueFwpmPtr<FWPM_SUBLAYER0> sublayer;
  rc = ::FwpmSubLayerGetByKey0(session.get(), &kSublayer, sublayer.put());
  if (rc != ERROR_SUCCESS && rc != static_cast<DWORD>(FWP_E_SUBLAYER_NOT_FOUND)) return FromWfp(rc);
  *installed = hasProvider && rc == ERROR_SUCCESS;
  return kSOk;
}

HResult WfpNetworkFilter::Block() {
  Session session;
  HResult hr = session.Open();
  if (Failed(hr)) return hr;
  return InTransaction(session.get(), [&]() -> HResult {
    HResult r = AddProviderAndSublayer(session.get(), nullptr);
    if (Failed(r)) return r;
    // Even indexes are permits and odd ones blocks: i = 5 is the block on kLayers[2], with a key
    // ending in 0x15.
    for (int i = 0; i < kFilterCount; ++i) {
      const bool permitLoopback = i % 2 == 0;
      FWPM_FILTER_CONDITION0 loopback{};
      loopback.fieldKey = kConditionFlags;
      // Matches when the loopback bit is set, whatever other flags the traffic carries.
      loopback.matchType = FWP_MATCH_FLAGS_ALL_SET;
      loopback.conditionValue.type = FWP_UINT32;
      loopback.conditionValue.uint32 = FWP_CONDITION_FLAG_IS_LOOPBACK;
      FWPM_FILTER0 filter{};
      filter.filterKey = FilterKey(i);
      filter.displayData.name = const_cast<wchar_t*>(
          permitLoopback ? L"Vardel: loopback stays open" : L"Vardel: Internet off");
      filter.flags = kFilterFlagPersistent | (permitLoopback ? 0 : kFilterFlagClearActionRight);
      filter.providerKey = const_cast<GUID*>(&kProvider);
      filter.layerKey = *kLayers[i / 2];
      filter.subLayerKey = kSublayer;
      filter.weight.type = FWP_UINT8;
      // Within a sublayer the higher weight is tried first, so loopback traffic meets its permit
      // before the block.
      filter.weight.uint8 = permitLoopback ? 15 : 1;
      // A filter without conditions matches everything at its layer, which is what the block
      // needs.
      filter.numFilterConditions = permitLoopback ? 1 : 0;
      filter.filterCondition = permitLoopback ? &loopback : nullptr;
      filter.action.type = permitLoopback ? FWP_ACTION_PERMIT : FWP_ACTION_BLOCK;
      r = IgnoreExisting(::FwpmFilterAdd0(session.get(), &filter, nullptr, nullptr));
      if (Failed(r)) return r;
    }
    return kSOk;
  });
}

namespace {
// Deletes our filters (a filter that is not there is no failure), inside the caller's
// transaction.
HResult DeleteFilters(HANDLE engine) {
  // Goes through the whole key range and skips missing filters, so an incomplete set is cleared
  // too.
  for (int i = 0; i < kFilterCount; ++i) {
    const GUID key = FilterKey(i);
    const DWORD rc = ::FwpmFilterDeleteByKey0(engine, &key);
    if (rc != ERROR_SUCCESS && rc != static_cast<DWORD>(FWP_E_FILTER_NOT_FOUND)) {
      return FromWfp(rc);
    }
  }
  return kSOk;
}
}  // namespace

HResult WfpNetworkFilter::Unblock() {
  Session session;
  HResult hr = session.Open();
  if (Failed(hr)) return hr;
  // The provider and sublayer stay, so IsWfpProviderInstalled goes on answering true.
  return InTransaction(session.get(), [&] { return DeleteFilters(session.get()); });
}

HResult WfpNetworkFilter::Remove() {
  Session session;
  HResult hr = session.Open();
  if (Failed(hr)) return hr;
  return InTransaction(session.get(), [&]() -> HResult {
    // The order matters: WFP refuses to delete a sublayer or provider that other objects still
    // refer to.
    HResult r = DeleteFilters(session.get());
    if (Failed(r)) return r;
    DWORD rc = ::FwpmSubLayerDeleteByKey0(session.get(), &kSublayer);
    if (rc != ERROR_SUCCESS && rc != static_cast<DWORD>(FWP_E_SUBLAYER_NOT_FOUND)) {
      return FromWfp(rc);
    }
    rc = ::FwpmProviderDeleteByKey0(session.get(), &kProvider);
    if (rc != ERROR_SUCCESS && rc != static_cast<DWORD>(FWP_E_PROVIDER_NOT_FOUND)) {
      return FromWfp(rc);
    }
    return kSOk;
  });
}

HResult WfpNetworkFilter::IsBlocked(bool* blocked) {
  Session session;
  HResult hr = session.Open();
  if (Failed(hr)) return hr;
  // One filter can speak for the eight, because Block and DeleteFilters handle them together in a
  // transaction.
  const GUID key = FilterKey(1);  // the outbound IPv4 block
  vardel::win::UniqueFwpmPtr<FWPM_FILTER0> filter;
  const DWORD rc = ::FwpmFilterGetByKey0(session.get(), &key, filter.put());
  if (rc == static_cast<DWORD>(FWP_E_FILTER_NOT_FOUND)) {
    *blocked = false;
    return kSOk;
  }
  // An error other than a missing filter leaves *blocked untouched, so the caller must look at the
  // result first.
  if (rc != ERROR_SUCCESS) return FromWfp(rc);
  *blocked = true;
  return kSOk;
}

}  // namespace vardel::component::win
