/* placeholder until the engine lands */ int zelvin_hookengine_placeholder;
