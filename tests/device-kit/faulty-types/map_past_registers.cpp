// Its default register map reads register 40 of its 40.
#include "tests/device-kit/faulty-types/faulty_type.h"

struct MapPastRegistersTraits : FaultyTraits {
  static constexpr const char* kDefaultRegisterMap = "./ini/map_past_registers-register-map.ini";
};

class MapPastRegisters : public ModbusDevice<FaultyData, MapPastRegistersTraits> {};

MELTRIX_FAULTY_PLUGIN(MapPastRegisters)
