/*
 * Declares the layer between VDeviceInterface and the concrete device types. Virtual operations
 * are the points a device type may replace, while the threshold, report and history services are
 * plain members that a device calls on itself. The protected fields are state shared between this
 * base and the classes derived from it. LoadFromCache on raw bytes and RoundDone stay pure here,
 * so the class remains abstract and a device type must supply both.
 */
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <json/value.h>
#include <boost/date_time/posix_time/ptime.hpp>

#include "host/host_api.h"
#include "host/rule_value.h"
#include "host/smd_controller.h"
#include "host/vdevice_interface.h"

// The host's virtual device: publication, history, threshold and report
// services for every device type. Slot order and member order are a binary
// contract with the host.
class HOST_API SMDVDevice : public VDeviceInterface {
 public:
  // Report-on-change setting of one analog signal, filled by the host.
  struct BAOSetting {
    // Each criterion pairs a flag with its limit. A default-constructed entry has all three flags
    // off, so its zero limits do not count as settings.
    bool delta_enabled = false;
    float delta = 0.0F;
    bool percent_enabled = false;
    float percent = 0.0F;
    bool period_enabled = false;
    float period_minutes = 0.0F;
    std::uint32_t last_report_time = 0;
    float last_value = 0.0F;
  };

  SMDVDevice();
  ~SMDVDevice() override;

  int DeviceIoControl(int code, const void* in, int inlen, void* out, int outlen,
                      int& written) override;

  virtual void Reset();
  virtual int InitV(SMDVDevice* parent, unsigned int index, const Json::Value& config);
  // SMDSocketDevice overrides this one to read the unit's address from the configuration, so a
  // change of signature here must be made there too.
  virtual int Init(std::weak_ptr<SMDController> controller, unsigned int index,
                   const Json::Value& config);
  virtual int InitSetting(const Json::Value& config);
  virtual bool IsSupportDevice(const std::string& device_type) const;
  // By default a device has no children: the pointer is empty and the list below has no elements,
  // so callers test the pointer before use.
  virtual std::shared_ptr<SMDVDevice> GetChildVDevice(unsigned int /*index*/) { return {}; }
  virtual std::vector<std::shared_ptr<SMDVDevice>> GetAllChildVDevices() { return {}; }
  virtual int SendSP(int data_id, const unsigned char* data, unsigned int length, bool sync);
  virtual int SendDelayData(int data_id);
  virtual int SendDoData(int index, char value);
  virtual int ReadDi(int index);
  virtual float ReadAi(int index);
  virtual std::string Get_SP_Value(unsigned int index, const std::string& key);

  // Services called directly, never through the virtual table.
  void CheckThreshold(const std::string& id, const std::string& name, const float& value,
                      int level);
  // Not virtual: a function of the same name in a derived class would hide this one, not override
  // it.
  void CheckThresholdBool(int level, const std::string& key, const std::string& alarm_id,
                          const std::string& value, const std::string& text, bool active,
                          unsigned short report);
  int CheckAOReport(const std::string& signal_id, float value);
  bool DoBatchCheckThreshold(const std::vector<rule_value>& rule_values);
  int SaveDeviceHistory(const unsigned char* data, unsigned int length);

 protected:
  std::map<std::string, BAOSetting> bao_setting_map_;
  std::int16_t round_state_ = 0;
  boost::posix_time::ptime last_update_time_;  // not-a-date-time until a round completes
  bool data_ready_ = false;
  // DoBatchCheckThreshold takes its list as an argument, so this member has to be passed to it
  // explicitly.
  std::vector<rule_value> rule_values_;
  bool batch_check_flag_ = false;
  std::map<std::string, int> alarm_level_map_;
  std::map<std::string, float> alarm_value_map_;
};
