# The two products' names, versions and kit variants, written here once.
#
# Everything that shows, reports or sends a product's name or version takes it
# from here: the plug-in targets (juce_add_plugin PRODUCT_NAME and VERSION, so
# the hosts' view), the generated headers that the kit's version check, the
# processors, the standalone program and the artwork generator include, and the
# standalone JACK client's name. A release bumps one line below.
#
# halvorn_product(<key> NAMESPACE <C++ namespace> NAME <text> VERSION <x.y.z>
#                 SERVICE_ID <product id sent to the version service>
#                 [SKIP_VERSION] [HOUSE_SLIDER_POPUPS] [LISTENER_WITHOUT_TEXT])
#
# Sets HALVORN_<KEY>_NAME and HALVORN_<KEY>_VERSION, writes <namespace>.h into
# one shared folder (target halvorn_products, for code that speaks of both
# products) and defines the INTERFACE target <key>_product for code built for
# one product: it sees <namespace>.h and HalvornProduct.h, which names that
# product HalvornProduct, so the kit's sources serve either product unchanged.
#
# The kit variant, as data the kit reads with if constexpr:
#   SKIP_VERSION           the update notice offers "Skip this version" and
#                          remembers the choice in "version.skip"
#   HOUSE_SLIDER_POPUPS    slider value bubbles in the house colours, above or
#                          below their slider (else JUCE's own bubbles)
# and the one difference that is a signature, so a preprocessor switch:
#   LISTENER_WITHOUT_TEXT  VersionStatus::Listener::newVersionAvailable takes no
#                          argument (HALVORN_PRODUCT_PEDAL=1 for that product)

set(HALVORN_PRODUCTS_DIR "${CMAKE_BINARY_DIR}/generated/products")
add_library(halvorn_products INTERFACE)
target_include_directories(halvorn_products INTERFACE "${HALVORN_PRODUCTS_DIR}")

function(halvorn_product key)
    cmake_parse_arguments(P "SKIP_VERSION;HOUSE_SLIDER_POPUPS;LISTENER_WITHOUT_TEXT"
                            "NAMESPACE;NAME;VERSION;SERVICE_ID" "" ${ARGN})
    foreach(required NAMESPACE NAME VERSION SERVICE_ID)
        if(NOT P_${required})
            message(FATAL_ERROR "halvorn_product(${key}) needs ${required}")
        endif()
    endforeach()

    string(TOUPPER "${key}" KEY)
    set(HALVORN_${KEY}_NAME "${P_NAME}" PARENT_SCOPE)
    set(HALVORN_${KEY}_VERSION "${P_VERSION}" PARENT_SCOPE)

    # The template's placeholders.
    set(PRODUCT_NAMESPACE "${P_NAMESPACE}")
    set(PRODUCT_NAME "${P_NAME}")
    set(PRODUCT_VERSION "${P_VERSION}")
    set(PRODUCT_SERVICE_ID "${P_SERVICE_ID}")
    foreach(flag SKIP_VERSION HOUSE_SLIDER_POPUPS)
        if(P_${flag})
            set(PRODUCT_${flag} true)
        else()
            set(PRODUCT_${flag} false)
        endif()
    endforeach()

    configure_file("${CMAKE_CURRENT_FUNCTION_LIST_DIR}/Product.h.in" "${HALVORN_PRODUCTS_DIR}/${P_NAMESPACE}.h" @ONLY)
    configure_file("${CMAKE_CURRENT_FUNCTION_LIST_DIR}/HalvornProduct.h.in" "${HALVORN_PRODUCTS_DIR}/${key}/HalvornProduct.h" @ONLY)

    add_library(${key}_product INTERFACE)
    target_include_directories(${key}_product INTERFACE "${HALVORN_PRODUCTS_DIR}/${key}")
    target_link_libraries(${key}_product INTERFACE halvorn_products)
    if(P_LISTENER_WITHOUT_TEXT)
        target_compile_definitions(${key}_product INTERFACE HALVORN_PRODUCT_PEDAL=1)
    else()
        target_compile_definitions(${key}_product INTERFACE HALVORN_PRODUCT_PEDAL=0)
    endif()
endfunction()

# ---- the products -----------------------------------------------------------------
halvorn_product(cabinet
    NAMESPACE CabinetProduct
    NAME "Tamber Stack 88 - Core"
    VERSION 1.0.2
    SERVICE_ID tamber-88-free
    SKIP_VERSION
    HOUSE_SLIDER_POPUPS)

halvorn_product(pedal
    NAMESPACE PedalProduct
    NAME "Pellam Lift 9 Pedal"
    VERSION 1.0.0
    SERVICE_ID pellam-lift-9
    LISTENER_WITHOUT_TEXT)
