/*
 * Gives screen readers a better name, role, value and state for a control than its standard
 * accessible object offers. Describing a control ties a describer to its window through a subclass
 * and a window property. When a client asks for the object, the subclass wraps the standard one in
 * a proxy, which calls the describer anew for each question about the control itself and passes
 * the rest on. The describer lives until the window is destroyed, while a proxy lives as long as a
 * client holds it.
 */
#include "kit/win32/accessible.h"

#include <commctrl.h>

#include <new>
#include <utility>

#include "common/base/win32/raii.h"
#include "common/base/win32/wide.h"
#include "common/ui/accelerators.h"

namespace vardel::kit {
namespace {

constexpr UINT_PTR kAccessibleSubclass = 0x4B41;  // the controls' own subclasses use other ids
// The window property through which a proxy finds the describer, and through which a second
// description finds the first.
constexpr wchar_t kProperty[] = L"VardelAccessible";

// Lives on the heap and is owned by the subclass, which frees it at WM_NCDESTROY; the window
// property is a plain pointer to the same object.
struct Holder {
  AccessibleDescriber describe;
};

// Children have ids of their own, and the facts describe the control as a whole, so questions
// about children go to the standard object.
bool IsSelf(const VARIANT& child) { return child.vt == VT_I4 && child.lVal == CHILDID_SELF; }

// The caller of the COM method frees the string. An empty text still gives a valid empty BSTR, so
// null means out of memory.
BSTR ToBstr(const std::wstring& s) {
  return SysAllocStringLen(s.data(), static_cast<UINT>(s.size()));
}

// The standard client object of a control with the facts of its describer laid over it. The
// describer is looked up through the window each time, so an object a screen reader keeps after
// the control is gone answers as the standard object does.
class Proxy final : public IAccessible {
 public:
  // With one reference, for the caller to release; null when out of memory.
  static Proxy* Make(HWND hwnd, vardel::win::ComPtr<IAccessible> inner) {
    Proxy* proxy = new (std::nothrow) Proxy(hwnd);
    if (proxy != nullptr) proxy->inner_ = std::move(inner);
    return proxy;
  }

  // IUnknown
  STDMETHODIMP QueryInterface(REFIID riid, void** out) override {
    // The proxy must answer for these three itself: handing out the standard object here would let
    // a client slip past the described facts.
    if (out == nullptr) return E_POINTER;
    if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, IID_IDispatch) ||
        IsEqualIID(riid, kIidAccessible)) {
      *out = static_cast<IAccessible*>(this);
      AddRef();
      return S_OK;
    }
    return inner_->QueryInterface(riid, out);  // IOleWindow, IEnumVARIANT of the standard object
  }
  // Interlocked, because COM clients may hold and release references from different threads.
  STDMETHODIMP_(ULONG) AddRef() override { return static_cast<ULONG>(InterlockedIncrement(&refs_)); }
  STDMETHODIMP_(ULONG) Release() override {
    const LONG left = InterlockedDecrement(&refs_);
    if (left == 0) delete this;
    return static_cast<ULONG>(left);
  }

  // IDispatch
  STDMETHODIMP GetTypeInfoCount(UINT* count) override { return inner_->GetTypeInfoCount(count); }
  STDMETHODIMP GetTypeInfo(UINT index, LCID lcid, ITypeInfo** info) override {
    return inner_->GetTypeInfo(index, lcid, info);
  }
  STDMETHODIMP GetIDsOfNames(REFIID riid, LPOLESTR* names, UINT count, LCID lcid,
                             DISPID* ids) override {
    return inner_->GetIDsOfNames(riid, names, count, lcid, ids);
  }
  STDMETHODIMP Invoke(DISPID id, REFIID riid, LCID lcid, WORD flags, DISPPARAMS* params,
                      VARIANT* result, EXCEPINFO* exception, UINT* argError) override {
    return inner_->Invoke(id, riid, lcid, flags, params, result, exception, argError);
  }

  // IAccessible: what the facts say for the control itself, the rest from the standard object.
  STDMETHODIMP get_accName(VARIANT child, BSTR* name) override {
    AccessibleFacts facts;
    // An empty name counts as no name, so the standard object is asked instead.
    if (name != nullptr && IsSelf(child) && Facts(&facts) && !facts.name.empty()) {
      *name = ToBstr(facts.name);
      return *name ? S_OK : E_OUTOFMEMORY;
    }
    return inner_->get_accName(child, name);
  }
  STDMETHODIMP get_accValue(VARIANT child, BSTR* value) override {
    AccessibleFacts facts;
    // The flag is tested and not the text, so a describer can state an empty value on purpose;
    // without the flag the standard value is used.
    if (value != nullptr && IsSelf(child) && Facts(&facts) && facts.hasValue) {
      *value = ToBstr(facts.value);
      return *value ? S_OK : E_OUTOFMEMORY;
    }
    return inner_->get_accValue(child, value);
  }
  STDMETHODIMP get_accRole(VARIANT child, VARIANT* role) override {
    AccessibleFacts facts;
    // Zero stands for a role that was not given.
    if (role != nullptr && IsSelf(child) && Facts(&facts) && facts.role != 0) {
      VariantInit(role);
      role->vt = VT_I4;
      role->lVal = facts.role;
      return S_OK;
    }
    return inner_->get_accRole(child, role);
  }
  STDMETHODIMP get_accState(VARIANT child, VARIANT* state) override {
    // The standard state is fetched first because the facts add to it and do not replace it:
    // focusable (0x100000) with protected (0x20000000) gives 0x20100000.
    const HRESULT hr = inner_->get_accState(child, state);
    AccessibleFacts facts;
    if (state == nullptr || !IsSelf(child) || !Facts(&facts) || facts.state == 0) return hr;
    // The answer may be missing or not a number, and the bits can be added to a number only, so it
    // starts again from zero.
    if (FAILED(hr) || state->vt != VT_I4) {
      VariantClear(state);  // handle-check: reviewed: the caller's answer, rewritten here
      state->vt = VT_I4;
      state->lVal = 0;
    }
    state->lVal |= facts.state;
    return S_OK;
  }
  STDMETHODIMP get_accParent(IDispatch** parent) override { return inner_->get_accParent(parent); }
  STDMETHODIMP get_accChildCount(LONG* count) override { return inner_->get_accChildCount(count); }
  STDMETHODIMP get_accChild(VARIANT child, IDispatch** out) override {
    return inner_->get_accChild(child, out);
  }
  STDMETHODIMP get_accDescription(VARIANT child, BSTR* text) override {
    return inner_->get_accDescription(child, text);
  }
  STDMETHODIMP get_accHelp(VARIANT child, BSTR* text) override {
    return inner_->get_accHelp(child, text);
  }
  STDMETHODIMP get_accHelpTopic(BSTR* file, VARIANT child, LONG* topic) override {
    return inner_->get_accHelpTopic(file, child, topic);
  }
  STDMETHODIMP get_accKeyboardShortcut(VARIANT child, BSTR* text) override {
    return inner_->get_accKeyboardShortcut(child, text);
  }
  STDMETHODIMP get_accFocus(VARIANT* child) override { return inner_->get_accFocus(child); }
  STDMETHODIMP get_accSelection(VARIANT* children) override {
    return inner_->get_accSelection(children);
  }
  STDMETHODIMP get_accDefaultAction(VARIANT child, BSTR* text) override {
    return inner_->get_accDefaultAction(child, text);
  }
  STDMETHODIMP accSelect(LONG flags, VARIANT child) override {
    return inner_->accSelect(flags, child);
  }
  STDMETHODIMP accLocation(LONG* left, LONG* top, LONG* width, LONG* height,
                           VARIANT child) override {
    return inner_->accLocation(left, top, width, height, child);
  }
  STDMETHODIMP accNavigate(LONG direction, VARIANT start, VARIANT* end) override {
    return inner_->accNavigate(direction, start, end);
  }
  STDMETHODIMP accHitTest(LONG x, LONG y, VARIANT* child) override {
    return inner_->accHitTest(x, y, child);
  }
  STDMETHODIMP accDoDefaultAction(VARIANT child) override {
    return inner_->accDoDefaultAction(child);
  }
  STDMETHODIMP put_accName(VARIANT child, BSTR name) override {
    return inner_->put_accName(child, name);
  }
  STDMETHODIMP put_accValue(VARIANT child, BSTR value) override {
    return inner_->put_accValue(child, value);
  }

 private:
  explicit Proxy(HWND hwnd) : hwnd_(hwnd) {}
  ~Proxy() = default;

  // The facts as the control shows them now; false once the control or its describer is gone.
  bool Facts(AccessibleFacts* facts) const {
    // A client may keep the proxy long after the window is gone; every question then falls through
    // to the standard object.
    if (!IsWindow(hwnd_)) return false;
    const auto* holder = static_cast<const Holder*>(GetPropW(hwnd_, kProperty));
    if (holder == nullptr || !holder->describe) return false;
    try {
      // The control's own text is the starting name. A describer may replace it or leave it as it
      // is.
      facts->name = AccessibleText(hwnd_);
      holder->describe(*facts);
      return true;
    } catch (...) {  // nothing crosses the COM boundary
      return false;
    }
  }

  // Starts at one for the reference that Make hands to its caller; a start at zero would let the
  // first Release miss the end.
  LONG refs_ = 1;
  HWND hwnd_;
  vardel::win::ComPtr<IAccessible> inner_;
  Proxy(const Proxy&) = delete;
  Proxy& operator=(const Proxy&) = delete;
};

LRESULT CALLBACK AccessibleProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam, UINT_PTR,
                                DWORD_PTR data) {
  // Object ids are negative 32-bit numbers, and in a 64-bit process the message parameter may come
  // with or without the sign extended, so just the low 32 bits are compared.
  if (message == WM_GETOBJECT &&
      static_cast<DWORD>(lParam) == static_cast<DWORD>(OBJID_CLIENT)) {
    vardel::win::ComPtr<IAccessible> inner;
    // The standard object is made for each request and moved into the proxy, which keeps it for as
    // long as it lives.
    if (SUCCEEDED(CreateStdAccessibleObject(hwnd, OBJID_CLIENT, kIidAccessible,
                                            inner.put_void())) &&
        inner) {
      vardel::win::ComPtr<Proxy> proxy;
      proxy.reset(Proxy::Make(hwnd, std::move(inner)));  // made with one reference, this one's
      if (proxy) {
        const LRESULT result = LresultFromObject(kIidAccessible, wParam, proxy.get());
        // Zero or an error code falls through to the default handling below, so the client still
        // gets the control's usual object.
        if (result > 0) return result;  // the result holds its own reference
      }
    }
  }
  // The last message a window gets. The property goes before the holder is freed, so a later
  // lookup finds nothing rather than freed memory; the message is still passed on for the other
  // subclasses and the control.
  if (message == WM_NCDESTROY) {
    RemoveWindowSubclass(hwnd, &AccessibleProc, kAccessibleSubclass);
    RemovePropW(hwnd, kProperty);
    delete reinterpret_cast<Holder*>(data);
  }
  return DefSubclassProc(hwnd, message, wParam, lParam);
}

}  // namespace

// Turns a window's text into a spoken name: accelerator marks are stripped, then colons and blanks
// at the end, so "Name: " becomes "Name". A window without text gives an empty string.
std::wstring AccessibleText(HWND window) {
  const int length = GetWindowTextLengthW(window);
  if (length <= 0) return {};
  // One place more than the length, for the terminator that GetWindowTextW writes. The reported
  // length may be larger than the real one, so the text is then cut to the count actually copied.
  std::wstring text(static_cast<size_t>(length) + 1, L'\0');
  text.resize(static_cast<size_t>(GetWindowTextW(window, text.data(), length + 1)));
  WString stripped = ui::StripAccelerator(vardel::win::FromWide(text.c_str(), text.size()));
  while (!stripped.empty() && (stripped.back() == u':' || stripped.back() == u' ')) {
    stripped.pop_back();
  }
  return vardel::win::Wide(stripped);
}

void DescribeAccessible(HWND control, AccessibleDescriber describe) {
  if (control == nullptr) return;
  // Already tied: the describer is swapped in place, with no second subclass, and proxies that
  // clients hold use the new one from their next question on.
  if (auto* tied = static_cast<Holder*>(GetPropW(control, kProperty))) {
    tied->describe = std::move(describe);
    return;
  }
  auto* holder = new (std::nothrow) Holder{std::move(describe)};
  if (holder == nullptr) return;
  if (!SetWindowSubclass(control, &AccessibleProc, kAccessibleSubclass,
                         reinterpret_cast<DWORD_PTR>(holder))) {
    // The subclass did not take ownership, so nothing else would free the holder.
    delete holder;
    return;
  }
  SetPropW(control, kProperty, holder);
}

// Both functions are kept and called at each question, so whatever they capture must live as long
// as the control. Without nameOf the control's own text stays the name; without valueOf the
// standard value is used.
void DescribeAccessible(HWND control, long role, std::function<std::wstring()> nameOf,
                        std::function<std::wstring()> valueOf) {
  DescribeAccessible(control, [role, nameOf = std::move(nameOf),
                               valueOf = std::move(valueOf)](AccessibleFacts& facts) {
    facts.role = role;
    if (nameOf) facts.name = nameOf();
    if (valueOf) {
      facts.hasValue = true;
      facts.value = valueOf();
    }
  });
}

void DescribeField(HWND field, HWND label) {
  wchar_t className[32] = {};
  GetClassNameW(field, className, 32);
  const bool combo = lstrcmpiW(className, WC_COMBOBOXW) == 0;
  // Style bits have a meaning per window class: the bit of ES_PASSWORD is CBS_OWNERDRAWVARIABLE on
  // a combo box, so it is tested on other fields alone. Kind and secrecy are settled here, once,
  // and not at each question.
  const bool secret = !combo && (GetWindowLongPtrW(field, GWL_STYLE) & ES_PASSWORD) != 0;
  DescribeAccessible(field, [field, label, combo, secret](AccessibleFacts& facts) {
    // Read from the label each time, so a changed caption is followed. If the label has no text,
    // the standard name is used.
    facts.name = AccessibleText(label);
    facts.role = combo ? ROLE_SYSTEM_COMBOBOX : ROLE_SYSTEM_TEXT;
    if (secret) {
      facts.state |= STATE_SYSTEM_PROTECTED;
      // Stating an empty value keeps the question from reaching the standard object, so the
      // password field's content is not asked for.
      facts.hasValue = true;  // empty
    } else if (combo) {
      facts.hasValue = true;
      const LRESULT selected = SendMessageW(field, CB_GETCURSEL, 0, 0);
      // With nothing selected CB_ERR (-1) is carried along as the length, the test below fails,
      // and the value stays empty.
      const LRESULT length = selected == CB_ERR ? CB_ERR : SendMessageW(field, CB_GETLBTEXTLEN, selected, 0);
      if (length > 0) {
        // CB_GETLBTEXT writes a terminator too: an item of 3 characters needs 4 places, and the
        // resize then takes the extra one off.
        facts.value.assign(static_cast<size_t>(length) + 1, L'\0');
        SendMessageW(field, CB_GETLBTEXT, selected, reinterpret_cast<LPARAM>(facts.value.data()));
        facts.value.resize(static_cast<size_t>(length));
      }
    }
  });
}

}  // namespace vardel::kit
